// An update: the menu asked first where the updater will ask it, the run,
// and its write-back; what can be made ready beforehand is made while the
// lists are read.

import { backupAhead, dropBackupCopy } from './backup.js';
import { checkedList, freshChecked, gone } from './check.js';
import { runMain, updaterAhead } from './core.js';
import { listOfAnswer, releaseOfLength } from './table.js';
import { askMenu, progress, setVerdict, show } from './view.js';
import { stops, updateRefusedWords } from './words.js';
import { finish } from './writeback.js';

// The updater, run once. When the length of GAME.DAT is none of the
// releases it will ask which release this is: the page asks first, gives
// the answer up front, and shows it where the updater read it. An answer
// that picks a list the check found not to fit stops before the updater
// runs, as the check's verdict does, and the update is then offered
// "anyway", with that answer.
export async function update(s) {
  // The bytes the run will read are read, and its core made, while the
  // lists are read and the player answers the menu. A list that fits and
  // changes bytes is written: its backup's copy is made meanwhile too,
  // from when the list is known (GAME.DAT's length names it, or the
  // answer does), and takes the name GAME.BAK only when the run wrote,
  // before GAME.DAT's new bytes are put in place.
  let ahead = null;
  const copy = { early: null };
  try {
    const { f, gone: missing, stop, again } = await freshChecked(s, (g) => {
      ahead = updaterAhead(g);
      const r = releaseOfLength(g.game.size);
      if (r) copy.early = copyAhead(s, g, r.list);
    });
    // A run made ahead on the plan of lists that turned out to hold other
    // bytes is dropped: the check made the plan again.
    if (again && ahead) {
      await ahead.drop();
      ahead = null;
    }
    if (missing) return gone(s);
    if (stop) return;
    if (!ahead) ahead = updaterAhead(f);
    await updateWith(s, f, ahead, copy);
  } finally {
    // The copy, unless it took the name GAME.BAK, is not left behind: the
    // run wrote nothing, stopped or failed.
    await dropBackupCopy(s, copy.early);
  }
}

// The backup's copy begun for a list the check found to fit and to change
// bytes, written into a folder; else null.
function copyAhead(s, f, list) {
  const l = checkedList(s, list);
  return s.dir && l.fits && l.change > 0 ? backupAhead(s, f) : null;
}

// The update once its files are read: the menu, then the run. copy.early:
// the backup's copy, begun already or once the answer is known.
async function updateWith(s, f, ahead, copy) {
  const asks = !releaseOfLength(f.game.size);
  let answer = '';
  if (asks) {
    if (s.answer !== null) {
      answer = s.answer;
    } else if (s.confirmed) {
      answer = s.confirmed.answer;
    } else {
      show('$ zelvik-update\n');
      answer = await askMenu(s, 'update');
      progress.start('zelvik-update is running…');
    }
  }
  const list = asks ? listOfAnswer(answer) : releaseOfLength(f.game.size).list;
  const checked = list && checkedList(s, list);
  const confirmed = s.confirmed && s.confirmed.list === list;
  s.confirmed = null;
  // (A button that said "anyway" was that confirmation already.)
  const offered = s.judged.update;
  if (asks && checked && !checked.fits && !stops(checked) && !confirmed && s.answer === null && offered === 'fits') {
    show(`(your answer picks ${list}, which the check found not to fit: the page has not run zelvik-update)\n\n`);
    setVerdict(`The check says: ${list}: ${checked.words}. Your answer, ${answer}, picks that list: updating may ` +
               'write wrong bytes into GAME.DAT; do it only if you are sure. Nothing has been written yet.');
    s.confirmed = { answer, list };
    // (Nothing of this run goes on after it.)
    await ahead.drop();
    return;
  }
  if (!asks || s.answer !== null || confirmed) show('$ zelvik-update\n');
  progress.set(null, 'zelvik-update is running…');
  const anyway = !(checked && checked.fits);
  const words = checked ? (checked.words || checked.why || '') : '';
  if (!copy.early && !anyway) copy.early = copyAhead(s, f, list);
  const run = await ahead.ready(asks ? answer + '\n' : '');
  progress.set(null, 'zelvik-update is running…');
  const r = runMain(run, []);
  let shown = r.out;
  if (r.readAt !== null) shown = shown.slice(0, r.readAt) + answer + '\n' + shown.slice(r.readAt);
  if (r.status !== 0) {
    show(shown + '\n');
    setVerdict(updateRefusedWords(s, r.status, checked, f, asks));
    return;
  }
  if (await finish(s, f, r, shown, 'update', anyway ? { list, words } : null, copy.early) === true) {
    // An update the check advised against cannot be undone from the
    // list: the present values it names are not what the file held. (A
    // run that wrote nothing made no update to speak of.)
    s.updated = { list, anyway, words };
  }
}

