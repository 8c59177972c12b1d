// GAME.BAK: judged by the library's rule, and made whole or not at all.

import { partMax, partsOf } from './browser.js';
import { coreWith } from './core.js';
import { readBytes, readFolder } from './files.js';
import { emptyView } from './gamedat.js';
import { newGame } from './newgame.js';
import { names } from './table.js';
import { progress, setVerdict, show } from './view.js';
import { bytesOf, storageWords } from './words.js';
import { asWrite, writeFile } from './write.js';

// What the GAME.BAK in the folder is, by the library's rule, against
// GAME.DAT and the trailer of the list the core takes to judge it: the
// core picks that list from what the page knows (lists: named, the list
// a step names; updated, the one the last update ran; anyway, the one an
// update goes on with although the check advised against it, beside
// which a damaged trailer judges GAME.BAK by its length alone). Its
// length, and its digest where that decides, read in parts.
export async function judgeBackup(f, lists) {
  const bak = await f.backup.getFile();
  const run = await coreWith(zelvik_list, f, emptyView(f), '');
  const judged = (digest) => JSON.parse(run.mod.ccall('zelvik_backup', 'string',
                                                      ['string', 'string', 'string', 'string', 'number', 'string'],
                                                      [names().game, lists.named || '', lists.updated || '',
                                                       lists.anyway || '', bak.size, digest]));
  let j = judged('');
  if (j.digest) {
    const at = run.mod.ccall('zelvik_hash_begin', 'number', ['number'], [partMax]);
    const next = partsOf(bak);
    let done = 0;
    for (let part; (part = await next()) !== null;) {
      run.mod.HEAPU8.set(part, at);
      run.mod.ccall('zelvik_hash_add', null, ['number'], [part.length]);
      done += part.length;
      if (bak.size > partMax) progress.set(done / bak.size, `Reading GAME.BAK: ${bytesOf(done, bak.size)}`);
    }
    j = judged(run.mod.ccall('zelvik_hash_end', 'string', [], []));
  }
  j.file = bak;
  return j;
}

// GAME.BAK, made before the first write into a folder that has none, as
// zelvik-list backup makes it: GAME.DAT as it was, byte for byte, written
// as GAME.BAK.tmp and only then renamed, so that leaving the page at any
// moment leaves no GAME.BAK or a whole one. A GAME.BAK.tmp found is what
// such a leaving left: it is written over, or removed. A GAME.BAK that is
// there is kept when it is a backup; anything else under that name stops
// the update, and is left as it is.
//
// Its first part, which shows nothing: the GAME.BAK found judged (lists:
// as judgeBackup takes them), or the copy written whole under the
// temporary name, not yet renamed. Resolves to { kept: true } (a backup is
// there), { stop: [said, words] } (nothing may be written), or { temp,
// name } (the copy). lists null: not known yet, as for a copy begun ahead
// (backupAhead); a GAME.BAK found then is judged once they are known
// ({ later: true }).
async function backupCopy(s, f, lists, undoing = false) {
  if (f.backup && lists === null) return { later: true };
  // An undo needs no GAME.BAK, as zelvik-list undo does not: one there is
  // kept as it is, whatever it is.
  if (f.backup && undoing) return { kept: true };
  if (f.backup) {
    const j = await judgeBackup(f, lists);
    if (!j.backup) {
      return { stop: ['(the page wrote nothing: GAME.BAK is not a backup of GAME.DAT, and the page does not write ' +
                      'over it)\n\n', `${j.words}; it is left as it is and no backup is made: move it out of the ` +
                      'folder or rename it, then choose Update GAME.DAT again.'] };
    }
    if (f.temp) await s.dir.removeEntry(f.temp);
    return { kept: true };
  }
  try {
    await s.dir.getFileHandle(names().backup);
    // Made meanwhile, by another tab: judged as one found.
    return lists === null ? { later: true }
                          : backupCopy(s, await readBytes(await readFolder(s)), lists, undoing);
  } catch (e) {
    if (e.name !== 'NotFoundError') throw e;
  }
  const name = f.temp || names().temp;
  let temp = null;
  try {
    temp = await s.dir.getFileHandle(name, { create: true });
    if (typeof temp.move !== 'function') {
      throw new DOMException('this browser cannot rename a file, so the page cannot make GAME.BAK whole; ' +
                             'copy GAME.DAT to GAME.BAK yourself, then choose Update GAME.DAT again',
                             'NotSupportedError');
    }
    await writeFile(temp, newGame(f.game, []), null, 'GAME.BAK');
  } catch (e) {
    // Nothing half made stays behind.
    if (temp) await dropTemp(s, name);
    return { stop: cannotBackup(e) };
  }
  return { temp, name };
}

// The backup's copy begun before the run, while the lists are read and the
// player answers the menu, so that it is written meanwhile: into a folder
// with no GAME.BAK (one there is judged against the run's list first).
// null where none is begun.
export function backupAhead(s, f) {
  if (f.backup) return null;
  const early = backupCopy(s, f, null);
  early.catch(() => { /* reported where it is awaited */ });
  return early;
}

const cannotBackup = (e) => ['(the page could not make GAME.BAK, so it wrote nothing: GAME.DAT is as it was)\n\n',
                             'the backup GAME.BAK could not be made, since ' + storageWords(e) + '.'];

async function dropTemp(s, name) {
  try { await s.dir.removeEntry(name); } catch (e) { /* not made, or moved */ }
}

// A copy started early, once it is over: removed where it is still under
// its temporary name (it took the name GAME.BAK only if the run wrote), so
// that no GAME.BAK.tmp is left behind.
export async function dropBackupCopy(s, early) {
  if (!early) return;
  const made = await early.catch(() => ({}));
  if (made.temp) await dropTemp(s, made.name);
}

// GAME.BAK made, or found to be a backup, from the copy started early
// (early) or written now: the copy takes its name. True when the update
// may go on. lists: as judgeBackup takes them; undoing: the write is an
// undo's.
export async function backup(s, f, lists, early, undoing) {
  const stopWith = ([said, words]) => {
    show(said);
    setVerdict('GAME.DAT is as it was: ' + words);
    return false;
  };
  let made = early ? await early : await backupCopy(s, f, lists, undoing);
  // A GAME.BAK made by another tab while the copy was made ahead: judged
  // now, against the run's list.
  if (made.later) made = await backupCopy(s, await readBytes(await readFolder(s)), lists, undoing);
  if (made.stop) return stopWith(made.stop);
  if (made.kept) return true;
  const moved = await asWrite(async () => {
    try {
      await made.temp.move(names().backup);
      return {};
    } catch (e) {
      await dropTemp(s, made.name);
      return { failed: e };
    }
  });
  if ('failed' in moved) return stopWith(cannotBackup(moved.failed));
  // Known, from now on, to be GAME.DAT as it was before this page wrote.
  const mine = await s.dir.getFileHandle(names().backup).then((h) => h.getFile());
  s.madeBackup = { size: mine.size, lastModified: mine.lastModified };
  s.backupNote = ' Before writing, the page made GAME.BAK, a copy of GAME.DAT as it was.';
  return true;
}
