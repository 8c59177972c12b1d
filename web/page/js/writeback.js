// The write-back of a run: what it said shown and, when it changed
// GAME.DAT, the change written into the player's file (in place or whole,
// beside GAME.BAK's copy or after it), or offered as a download.

import { backup } from './backup.js';
import { manySpans } from './browser.js';
import { viewChanged } from './gamedat.js';
import { blobOf, newGame, piecesGame, viewGame } from './newgame.js';
import { hideDownload, offerDownload, setVerdict, show } from './view.js';
import { storageWords, unreadableWords } from './words.js';
import { changedSince, writeFile } from './write.js';

// Shows what a run said and, when it changed GAME.DAT, writes the change
// back: the spans the core wrote, as the console programs write them (a
// long GAME.DAT: the file with the pieces the run changed put over it);
// its last line, which says it is done, comes only after the write. A
// list the check advised against (anyway: its name and the check's
// words) gets no plain "Done". early: the backup's copy, when the update
// started it already. True when GAME.DAT is as the run left it.
export async function finish(s, f, r, shown, what, anyway, early) {
  s.backupNote = '';
  const body = shown.replace(/\n$/, '');
  const cut = body.lastIndexOf('\n') + 1;
  // (A pieces view keeps no writes: it marks the blocks they changed.)
  const writes = r.view.pieces ? null : r.writes.filter((w) => w.changed);
  const although = anyway ? `, although the check said ${anyway.list}: ${anyway.words}` : '';
  if (!viewChanged(r.view)) {
    show(shown + '\n');
    hideDownload();
    if (anyway) {
      setVerdict(`Nothing was written: zelvik-update changed no byte of GAME.DAT${although}.`);
    } else if (what === 'undo') {
      setVerdict(`Nothing was written: GAME.DAT already holds the bytes that ${s.undone} replaced, so there was ` +
                 'nothing to undo' + (s.dir ? '.' : '; there is nothing to download.'));
    } else {
      setVerdict(s.dir ? 'Done: GAME.DAT already held these bytes, so nothing needed writing.'
                       : 'Done: the chosen GAME.DAT already holds these bytes; there is nothing to download.');
    }
    return 'nothing';
  }
  show(shown.slice(0, cut));
  if (!s.dir) {
    let made;
    try {
      made = writes ? new Blob(newGame(f.game, writes)) : await blobOf(piecesGame(f.game, r.view));
    } catch (e) {
      show('\n(the page could not make the new GAME.DAT: your GAME.DAT is as it was)\n\n');
      setVerdict('The new GAME.DAT could not be made, and your GAME.DAT is as it was: ' +
                 (e && e.name === 'NotReadableError' ? unreadableWords(await changedSince(f)) : storageWords(e)) + '.');
      return false;
    }
    offerDownload(s, made);
    show(`(zelvik-${what === 'update' ? 'update' : 'list undo'} changed the copy in memory: the new GAME.DAT ` +
         'is ready to download below; your GAME.DAT is as it was until you copy the new one over it)\n\n');
    setVerdict('The new GAME.DAT is ready' + (anyway ? `, made although the check said ${anyway.list}: ` +
               `${anyway.words}` : '') + ': download it below, then copy it over the GAME.DAT in the game folder.');
    return true;
  }
  // Most of the file changes, there are so many spans that their round
  // trips cost more than a copy, or the file is so long that the copy an
  // in-place write makes costs more than writing it whole: one write of
  // all of it. Its parts are made first, while a backup started early is
  // still being written (making a part of many pieces takes a while).
  const whole = !writes || writes.reduce((n, w) => n + w.bytes.length, 0) > f.game.size / 2 ||
                writes.length > manySpans;
  const parts = !writes ? piecesGame(f.game, r.view) : whole ? viewGame(r.view) || newGame(f.game, writes) : null;
  // A GAME.DAT written whole with no GAME.BAK beside it is written while
  // its backup is finished (a long file's copy may still be being made;
  // a short one's takes its name meanwhile), and put in place only once
  // GAME.BAK is whole: the browser keeps its bytes aside until then, and
  // drops them when the backup fails. Else the backup comes first.
  const lists = { anyway: anyway && anyway.list, named: s.undone, updated: s.updated && s.updated.list };
  const aside = whole && !f.backup;
  let backedUp = null;
  const ready = () => backedUp || (backedUp = backup(s, f, lists, early, what === 'undo'));
  if (aside) ready().catch(() => { /* reported where it is awaited */ });
  else if (!await ready()) return false;
  try {
    if (!await writeFile(f.handle, parts, writes, 'GAME.DAT', aside ? ready : null)) return false;
  } catch (e) {
    if (!await ready()) return false;
    show('\n(the page could not write GAME.DAT: it is as it was)\n\n');
    const words = e && e.name === 'NotReadableError' ? unreadableWords(await changedSince(f)) : storageWords(e);
    setVerdict('GAME.DAT could not be written and is as it was: ' + words + '.' + s.backupNote);
    return false;
  }
  show(shown.slice(cut) + '\n');
  if (what === 'undo') setVerdict(`Done: ${s.undone} is undone; GAME.DAT in your folder is written.` + s.backupNote);
  else if (anyway) setVerdict('Written anyway: GAME.DAT in your folder is written' + although + '.' + s.backupNote);
  else setVerdict('Done: GAME.DAT in your folder is written.' + s.backupNote);
  return true;
}
