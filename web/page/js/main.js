// The page around the WebAssembly core: it finds GAME.DAT and the change
// lists in the folder the player chose, by the names the console programs
// open, runs zelvik-list check and zelvik-update (or undo) on a GAME.DAT that
// holds only the bytes the lists name (read beforehand, in parts; for a
// made list's trailer the whole file is fed to the core for its digests,
// one part at a time), shows what they print, and writes what they
// changed back into the player's GAME.DAT, all at once when the written
// file is closed. What it does next is decided from data the core gives (the
// release table, the file names, the check's report, the list an undo
// takes back, what a menu answer chooses, what a GAME.BAK is and which
// list judges it) and from the programs' exit statuses, never from their
// printed words.
//
// One folder (or pair of files) at a time, one run at a time: choosing
// again starts afresh, and while a check, update, undo or restore runs
// nothing else can start. Every run reads GAME.DAT and the lists again.
//
// This module holds what the player chose (the session) and wires the
// controls to the runs; the build bundles it, with the modules it imports,
// into app.js. The modules, each of one job: view.js (the console, the
// verdict, the progress bar, the buttons, the menu, the download),
// table.js (what the core knows without files), core.js (the core's runs
// and answers), gamedat.js (the GAME.DAT a run sees), newgame.js (the new
// one made from it), browser.js (what the browser needs worked around, and
// the figures it is tuned by), files.js (the player's files found and
// read), words.js (what the page says of a verdict or a failure), write.js
// (files written whole or not at all), backup.js (GAME.BAK judged and
// made), writeback.js (a run's changes written back), check.js, update.js
// and undo.js (the runs), lists.js (a list made or joined).

import { warmCores, spareUpdater } from './core.js';
import { afterCheck, check } from './check.js';
import { readBytes, readFolder, readFresh } from './files.js';
import { joinLists, joinOrder, makeFiles, makeList } from './lists.js';
import { listOfAnswer, releaseOfLength, releaseOfList, releaseTable } from './table.js';
import { update } from './update.js';
import { restoreBackup, undo } from './undo.js';
import { $, askMenu, consoleEl, hideDownload, progress, render, setVerdict, show } from './view.js';
import { storageWords } from './words.js';
import { writesOver } from './write.js';

// What the player chose last, with what the page knows of it; a new
// choice makes a new one.
let session = null;

// A run is going on (its session is the one it started on).
let busy = false;

// Starts a run unless one is going on: nothing else starts meanwhile. f
// resolves to where the focus goes when the run is over (its verdict, or
// the next thing to do), or to nothing.
function start(f) {
  return async (...args) => {
    if (busy) return 'busy';
    busy = true;
    render(session, busy);
    let focus = null;
    try {
      await releaseTable();
      focus = await f(...args);
    } catch (e) {
      show('\n' + String(e) + '\n');
      setVerdict('Something went wrong: ' + storageWords(e) + '. Nothing was written.');
      focus = 'verdict';
    } finally {
      busy = false;
      writesOver();
      progress.done();
      render(session, busy);
      if (focus) $(focus).focus();
      spareUpdater();
    }
    return 'done';
  };
}

// A new folder or pair of files: everything of the one before is dropped.
function fresh(what) {
  consoleEl.textContent = '';
  hideDownload();
  $('menu').hidden = true;
  setVerdict('');
  session = Object.assign({ report: null, judged: null, hasLists: false, answer: null, updated: null,
                            offerRestore: false, restoreAnyway: false, restoreLists: {}, madeBackup: false,
                            confirmed: null, undone: null }, what);
  render(session, busy);
  return session;
}

// A folder from the directory picker (or, in the tests, from the
// origin-private file system, which has the same interface).
async function openFolder(dir) {
  const s = fresh({ dir });
  progress.start('Reading the folder…');
  const f = await readBytes(await readFolder(s));
  if (!f.game) {
    for (const note of f.notes) show(note);
    setVerdict('There is no GAME.DAT in this folder: choose the game folder, the one that holds GAME.DAT. ' +
               'Nothing has been written.');
    return 'verdict';
  }
  await check(s, f);
  return afterCheck(s);
}

async function openFiles() {
  const g = $('game-file').files[0];
  const l = $('list-file').files[0] || null;
  const s = fresh({ gameFile: g || null, listFile: l, listAs: null });
  if (!g) {
    setVerdict('Choose GAME.DAT first.');
    return 'game-file';
  }
  progress.start('Reading the files…');
  if (l) {
    // A list named as the programs name one (in any case) is that
    // release's; another name gets the release that the length of
    // GAME.DAT names, or the player's answer.
    const named = releaseOfList(l.name.toLowerCase());
    const byLength = releaseOfLength(g.size);
    if (named) {
      s.listAs = named.list;
    } else if (byLength) {
      s.listAs = byLength.list;
      show(`(the list chosen, ${l.name}, is not named for a release: the page reads it as ${byLength.list}, ` +
           `the list of release ${byLength.name}, which the length of GAME.DAT names)\n`);
    } else {
      const answer = await askMenu(s, 'list');
      s.listAs = listOfAnswer(answer);
      if (!s.listAs) {
        setVerdict('No release was chosen for the list, so it was not checked. Choose the files again and ' +
                   'answer 1, 2 or 3.');
        return 'verdict';
      }
      s.answer = answer;
      show(`(the list chosen, ${l.name}, is read as ${s.listAs}, the list of the release chosen)\n`);
    }
  }
  const f = await readFresh(s);
  await check(s, f);
  return afterCheck(s);
}

const pickFolder = start(async () => {
  let dir;
  try {
    dir = await window.showDirectoryPicker({ mode: 'readwrite' });
  } catch (e) {
    return null;  // the player closed the picker: what was chosen before stays
  }
  return openFolder(dir);
});

// An update, undo or restore, on the folder or files chosen last; the
// focus goes to its verdict.
const runOn = (f) => start(async () => {
  progress.start('Working…');
  await f(session);
  return 'verdict';
});

if (typeof window.showDirectoryPicker === 'function') {
  $('pick-folder').onclick = pickFolder;
} else {
  $('folder-choice').hidden = true;
  $('no-picker').hidden = false;
  $('howto-folder').hidden = true;
  $('howto-files').hidden = false;
  $('file-choice').open = true;
  $('join-into-part').hidden = true;
  for (const side of ['old', 'new']) $(`make-${side}-folder`).hidden = true;
}

$('use-files').onclick = start(openFiles);

$('update').onclick = runOn(update);

$('undo').onclick = runOn(undo);

$('restore').onclick = runOn(restoreBackup);

// Making and joining lists: a run as the others, on files of their own
// (join on the folder's GAME.DAT, or the file chosen), writing nothing but
// the download.
const toMake = makeFiles();
$('make').onclick = start(() => makeList(toMake));
// A folder's GAME.DAT for either file of a make; the focus goes on.
const makeFolder = start(async (side, dir) => ((await toMake.pick(side, dir)) ? 'make' : 'lists-verdict'));
for (const side of ['old', 'new']) {
  $(`make-${side}-folder`).onclick = async () => {
    let dir;
    try {
      dir = await window.showDirectoryPicker({ mode: 'read' });
    } catch (e) {
      return;  // the player closed the picker
    }
    await makeFolder(side, dir);
  };
}
const toJoin = joinOrder();
$('join').onclick = start(() => joinLists(session, toJoin));

render(session, busy);
setTimeout(warmCores, 0);

// For the tests, which cannot click through a directory picker: the same
// as choosing dir in it (for the game, or for either file of a make). Resolves to 'busy' when a run is going on. The
// one name the page puts in the global scope.
window.zelvik = { openFolder: start(openFolder), makeFolder };
