// An undo, and GAME.BAK offered and restored where an undo cannot take the
// list back.

import { judgeBackup } from './backup.js';
import { asChecked, gone } from './check.js';
import { ask, listCore, runMain } from './core.js';
import { readFresh } from './files.js';
import { newGame } from './newgame.js';
import { names } from './table.js';
import { progress, setVerdict, show } from './view.js';
import { storageWords } from './words.js';
import { finish } from './writeback.js';
import { writeFile } from './write.js';

export async function undo(s) {
  const f = await readFresh(s);
  if (!f.game) return gone(s);
  if (asChecked(s, f)) f.plan = s.plan;
  if (s.updated && s.updated.anyway) return refuseUndo(s, f);
  progress.set(null, 'zelvik-list undo is running…');
  const run = await listCore(f);
  let list = s.updated && s.updated.list;
  if (!list) {
    const plan = ask(run, 'zelvik_undo_list', names().game);
    if (!plan.list) {
      setVerdict('Nothing was written: Undo finds no list to take back, since ' + plan.why + '.');
      return;
    }
    list = plan.list;
  }
  show('$ zelvik-list undo ' + list + '\n');
  const r = runMain(run, ['undo', list]);
  if (r.status !== 0) {
    show(r.out + '\n');
    const checked = s.report && s.report.lists && s.report.lists.find((l) => l.path === list);
    if (r.status === 3 && checked && checked.verdict === 'no_records') {
      setVerdict(`Nothing was written: there is nothing to undo, since ${list} holds no record (its message is ` +
                 'above).');
    } else if (r.status === 3) {
      // Its own words say why (conflicts, a damaged trailer, ...): the page
      // does not guess.
      await offerRestore(s, f, `Nothing was written: zelvik-list undo refused to undo ${list} (its message above ` +
                               'says why)', list);
    } else {
      setVerdict('Nothing was written: zelvik-list undo stopped with the message above.');
    }
    return;
  }
  s.undone = list;
  if (await finish(s, f, r, r.out, 'undo', null)) s.updated = null;
}

// After an update the check advised against, Undo would write the list's
// present values, which that GAME.DAT did not hold.
function refuseUndo(s, f) {
  show(`(the page does not run zelvik-list undo ${s.updated.list}: the update was made although the check ` +
       `said "${s.updated.words}", so the list's present values are not the bytes GAME.DAT held)\n\n`);
  return offerRestore(s, f, 'Nothing was written: Undo would put back the present values of ' + s.updated.list +
                            ', which GAME.DAT did not hold before the update', s.updated.list);
}

// Whether the GAME.BAK in the folder is the one this page made before its
// first write into it, untouched since: GAME.DAT as it was, whatever a
// list's trailer says of that.
async function pageMadeBackup(s, f) {
  if (!s.madeBackup || !f.backup) return false;
  const bak = await f.backup.getFile();
  return bak.size === s.madeBackup.size && bak.lastModified === s.madeBackup.lastModified;
}

// After a run that wrote nothing (a refused undo): GAME.BAK is offered
// when it is a backup, or the copy this page made; anything else is named
// for what it is and not offered. "Anyway" is offered only to a player who
// chose Restore (restoreBackup), never here.
async function offerRestore(s, f, why, list) {
  s.offerRestore = false;
  s.restoreAnyway = false;
  if (!s.dir || !f.backup) {
    setVerdict(why + '. There is no GAME.BAK in the folder to restore' +
               (s.dir ? '' : ' (the page writes into no folder here)') + '.');
    return;
  }
  // What the page knows of the lists, for the core to take the one that
  // judges GAME.BAK, now and when the player chooses Restore.
  s.restoreLists = { named: list, updated: s.updated && s.updated.list };
  const mine = await pageMadeBackup(s, f);
  const j = mine ? null : await judgeBackup(f, s.restoreLists);
  if (!mine && !j.backup) {
    setVerdict(`${why}. ${j.words}, so the page does not offer to put it back over GAME.DAT.`);
    return;
  }
  s.offerRestore = true;
  setVerdict(`${why}. GAME.BAK is ` + (mine ? 'the copy the page made before its first write into this folder, ' +
                                              'GAME.DAT as it was then'
                                            : `a copy that was in the folder already, and the page finds: ${j.words}`) +
             '. Restore GAME.BAK puts it back over GAME.DAT, byte for byte.');
}

// GAME.BAK back over GAME.DAT, whole, once GAME.DAT is still there and
// GAME.BAK is still what the player was told it is; one that changed
// since it was offered is named, and then offered "anyway", unless it is
// no copy of anything (empty, or GAME.DAT itself).
export async function restoreBackup(s) {
  const f = await readFresh(s);
  if (!f.game) return gone(s);
  if (!f.backup) {
    s.offerRestore = false;
    setVerdict('There is no GAME.BAK in the folder any more. Nothing was written.');
    return;
  }
  const mine = await pageMadeBackup(s, f);
  const j = mine ? { backup: true, file: await f.backup.getFile() } : await judgeBackup(f, s.restoreLists);
  if (!j.backup && !s.restoreAnyway) {
    if (!j.anyway) {
      s.offerRestore = false;
      setVerdict(`Nothing was written: ${j.words}, so the page does not put it back.`);
      return;
    }
    s.restoreAnyway = true;
    setVerdict(`Nothing was written: GAME.BAK changed since it was offered. ${j.words}: Restore GAME.BAK anyway ` +
               'puts it over GAME.DAT all the same, byte for byte; do it only if you are sure.');
    return;
  }
  if (!j.backup && !j.anyway) {
    s.offerRestore = false;
    s.restoreAnyway = false;
    setVerdict(`Nothing was written: ${j.words}, so the page does not put it back.`);
    return;
  }
  show(`(the page puts GAME.BAK back over GAME.DAT${j.backup ? '' : ', although ' + j.words})\n`);
  try {
    await writeFile(f.handle, newGame(j.file, []), null, 'GAME.DAT from GAME.BAK');
  } catch (e) {
    show('(the page could not write GAME.DAT: it is as it was)\n\n');
    setVerdict('GAME.DAT could not be written and is as it was: ' + storageWords(e) + '.');
    return;
  }
  show(`(GAME.DAT is GAME.BAK again: ${j.file.size.toLocaleString('en')} bytes)\n\n`);
  setVerdict('Done: GAME.DAT in your folder is GAME.BAK again, byte for byte.');
  s.offerRestore = false;
  s.restoreAnyway = false;
  s.updated = null;
}

