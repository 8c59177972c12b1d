// The folder or files chosen, and the controls wired to the runs.
// (One part of the page's script: the build joins web/page/js/*.js into
// app.js, in the order web/CMakeLists.txt gives, all in one scope.)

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
    focusNext = 'verdict';
    return;
  }
  await check(s, f);
  afterCheck(s);
}

async function openFiles() {
  const g = $('game-file').files[0];
  const l = $('list-file').files[0] || null;
  const s = fresh({ gameFile: g || null, listFile: l, listAs: null });
  if (!g) {
    setVerdict('Choose GAME.DAT first.');
    focusNext = 'game-file';
    return;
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
        focusNext = 'verdict';
        return;
      }
      s.answer = answer;
      show(`(the list chosen, ${l.name}, is read as ${s.listAs}, the list of the release chosen)\n`);
    }
  }
  const f = await readFresh(s);
  await check(s, f);
  afterCheck(s);
}

const pickFolder = start(async () => {
  let dir;
  try {
    dir = await window.showDirectoryPicker({ mode: 'readwrite' });
  } catch (e) {
    return;  // the player closed the picker: what was chosen before stays
  }
  await openFolder(dir);
});

// An update, undo or restore, on the folder or files chosen last; the
// focus goes to its verdict.
const runOn = (f) => start(async () => {
  progress.start('Working…');
  focusNext = 'verdict';
  await f(session);
});

if (typeof window.showDirectoryPicker === 'function') {
  $('pick-folder').onclick = pickFolder;
} else {
  $('folder-choice').hidden = true;
  $('no-picker').hidden = false;
  $('howto-folder').hidden = true;
  $('howto-files').hidden = false;
  $('file-choice').open = true;
}

$('use-files').onclick = start(openFiles);

$('update').onclick = runOn(update);

$('undo').onclick = runOn(undo);

$('restore').onclick = runOn(restoreBackup);

render();
setTimeout(warmUpdater, 0);

// For the tests, which cannot click through a directory picker: the same
// as choosing dir in it. Resolves to 'busy' when a run is going on.
window.zelvik = { openFolder: start(openFolder) };
