// The page around the WebAssembly core: it finds GAME.DAT and the change
// lists in the folder the player chose, runs zelvik-list check and
// zelvik-update (or undo) on copies in memory, shows what they print, and
// writes only the bytes that changed back into the player's GAME.DAT, all
// at once when the written file is closed.
'use strict';

(function () {
  const $ = (id) => document.getElementById(id);
  const consoleEl = $('console');
  const listName = /^changes\.(107|118|119)$/i;
  const menuPrompt = '\nYour choice: ';

  // What the player chose: GAME.DAT (a handle to write back into, or only
  // a file), its bytes as read, and the change lists by lower-case name.
  let game = null;

  function show(text) {
    consoleEl.textContent += text;
    consoleEl.scrollTop = consoleEl.scrollHeight;
  }

  function setVerdict(text) {
    $('verdict').textContent = text;
  }

  // Runs one program of the core on files in memory. input is what it reads
  // on standard input. Resolves to its output, exit status and GAME.DAT.
  async function runCore(factory, args, files, input) {
    const stdin = new TextEncoder().encode(input || '');
    let at = 0;
    const out = [];
    let status = null;
    const mod = await factory({
      noInitialRun: true,
      preRun: [(m) => {
        m.FS.init(() => (at < stdin.length ? stdin[at++] : null),
                  (c) => { if (c !== null) out.push(c); },
                  (c) => { if (c !== null) out.push(c); });
        m.FS.mkdir('/game');
        for (const [name, bytes] of Object.entries(files)) m.FS.writeFile('/game/' + name, bytes);
        m.FS.chdir('/game');
      }],
      onExit: (code) => { status = code; },
    });
    try {
      const r = mod.callMain(args);
      if (status === null) status = r;
    } catch (e) {
      if (!e || e.name !== 'ExitStatus') throw e;
      if (status === null) status = e.status;
    }
    let dat = null;
    try { dat = mod.FS.readFile('/game/game.dat'); } catch (e) { dat = null; }
    return { out: new TextDecoder('latin1').decode(new Uint8Array(out)), status, dat };
  }

  function coreFiles() {
    const files = { 'game.dat': game.bytes };
    for (const [name, bytes] of Object.entries(game.lists)) files[name] = bytes;
    return files;
  }

  // The runs of positions where two files differ: [start, end) pairs.
  function changedRuns(before, after) {
    const runs = [];
    for (let i = 0; i < after.length; ++i) {
      if (before[i] === after[i]) continue;
      let j = i + 1;
      while (j < after.length && before[j] !== after[j]) ++j;
      runs.push([i, j]);
      i = j;
    }
    return runs;
  }

  // Writes the changed bytes into the player's GAME.DAT. The browser keeps
  // them aside until close(), which puts them in place at once; a failure
  // before that leaves the file as it was.
  async function writeBack(after) {
    const runs = changedRuns(game.bytes, after);
    if (!game.handle) {
      offerDownload(after);
      return true;
    }
    let w = null;
    try {
      w = await game.handle.createWritable({ keepExistingData: true });
      for (const [start, end] of runs) {
        await w.write({ type: 'write', position: start, data: after.subarray(start, end) });
      }
      await w.close();
    } catch (e) {
      if (w) { try { await w.abort(); } catch (e2) { /* already closed */ } }
      return false;
    }
    game.bytes = after;
    return true;
  }

  function offerDownload(after) {
    const link = $('download-link');
    if (link.href.startsWith('blob:')) URL.revokeObjectURL(link.href);
    link.href = URL.createObjectURL(new Blob([after], { type: 'application/octet-stream' }));
    link.download = game.name;
    game.bytes = after;
    $('download').hidden = false;
  }

  async function check() {
    show('$ zelvik-list check\n');
    const r = await runCore(zelvik_list, ['check'], coreFiles(), '');
    show(r.out + '\n');
    game.checked = r.status;
    const lines = r.out.trim().split('\n');
    const last = lines[lines.length - 1] || '';
    if (r.status === 0) {
      setVerdict('The check says: ' + last + '. Nothing has been written yet.');
    } else {
      setVerdict('The check says: ' + last + '. Updating may write wrong bytes into GAME.DAT; ' +
                 'do it only if you are sure. Nothing has been written yet.');
    }
    $('update').textContent = r.status === 0 ? 'Update GAME.DAT' : 'Update GAME.DAT anyway';
    $('update').disabled = false;
    $('undo').disabled = Object.keys(game.lists).length === 0;
    $('update').focus();
  }

  // The updater, answered once when it asks for the release: the first run
  // shows the question (and changes nothing: it ends at the empty answer),
  // the second one gets the player's answer.
  async function update() {
    $('update').disabled = true;
    $('undo').disabled = true;
    show('$ zelvik-update\n');
    let r = await runCore(zelvik_update, [], coreFiles(), '');
    let shown = r.out;
    if (r.status === 2 && r.out.includes(menuPrompt)) {
      const asked = r.out.slice(0, r.out.indexOf(menuPrompt) + menuPrompt.length);
      show(asked);
      const answer = await askMenu();
      show(answer + '\n');
      game.answer = answer;
      r = await runCore(zelvik_update, [], coreFiles(), answer + '\n');
      shown = r.out.startsWith(asked) ? r.out.slice(asked.length) : r.out;
    }
    await finish(r, shown, 'Update finished.\n');
  }

  async function undo() {
    $('update').disabled = true;
    $('undo').disabled = true;
    const args = ['undo'];
    const names = Object.keys(game.lists);
    const chosen = { '1': 'changes.107', '2': 'changes.118', '3': 'changes.119' }[String(parseInt(game.answer, 10))];
    if (chosen && game.lists[chosen]) args.push(chosen);
    else if (names.length === 1) args.push(names[0]);
    show('$ zelvik-list ' + args.join(' ') + '\n');
    const r = await runCore(zelvik_list, args, coreFiles(), '');
    // Its last line ("game.dat: restored ...") waits for the write too.
    const body = r.out.replace(/\n$/, '');
    await finish(r, r.out, r.out.slice(body.lastIndexOf('\n') + 1));
  }

  // Shows what a run said and, when it changed GAME.DAT, writes the change
  // back; the line that says it is done comes only after the write.
  async function finish(r, shown, doneLine) {
    const held = doneLine && shown.endsWith(doneLine) ? doneLine : '';
    show(shown.slice(0, shown.length - held.length));
    if (r.status === 0 && r.dat) {
      if (await writeBack(r.dat)) {
        show(held);
        setVerdict(game.handle ? 'Done: GAME.DAT in your folder is written.'
                               : 'Done: download the new GAME.DAT below.');
      } else {
        show('\nERROR in writing GAME.DAT\nInstallation aborted.\n\n');
        setVerdict('GAME.DAT could not be written and is as it was. Check that the folder ' +
                   'may be written, and try again.');
      }
    } else {
      setVerdict('Nothing was written: see the message above.');
    }
    show('\n');
    $('update').disabled = false;
    $('undo').disabled = Object.keys(game.lists).length === 0;
  }

  function askMenu() {
    return new Promise((resolve) => {
      const form = $('menu');
      form.hidden = false;
      $('answer').value = '';
      $('answer').focus();
      form.onsubmit = (e) => {
        e.preventDefault();
        form.hidden = true;
        resolve($('answer').value.trim());
      };
    });
  }

  function reset() {
    consoleEl.textContent = '';
    $('download').hidden = true;
    setVerdict('');
  }

  // A folder from the directory picker (or, in the tests, from the
  // origin-private file system, which has the same interface).
  async function openFolder(dir) {
    reset();
    let handle = null;
    const lists = {};
    for await (const [name, entry] of dir.entries()) {
      if (entry.kind !== 'file') continue;
      if (name.toLowerCase() === 'game.dat') handle = entry;
      else if (listName.test(name)) lists[name.toLowerCase()] = new Uint8Array(await (await entry.getFile()).arrayBuffer());
    }
    if (!handle) {
      show('\nERROR in finding GAME.DAT\n');
      setVerdict('There is no GAME.DAT in this folder: choose the game folder.');
      return;
    }
    const file = await handle.getFile();
    game = { handle, name: file.name, bytes: new Uint8Array(await file.arrayBuffer()), lists, answer: '' };
    await check();
  }

  async function openFiles() {
    reset();
    const g = $('game-file').files[0];
    const l = $('list-file').files[0];
    if (!g) {
      setVerdict('Choose GAME.DAT first.');
      return;
    }
    const lists = {};
    if (l) {
      // A list keeps its release's name, whatever the browser calls it.
      const m = l.name.match(/changes\.(107|118|119)/i);
      lists[m ? 'changes.' + m[1] : 'changes.118'] = new Uint8Array(await l.arrayBuffer());
    }
    game = { handle: null, name: g.name, bytes: new Uint8Array(await g.arrayBuffer()), lists, answer: '' };
    await check();
  }

  function guard(f) {
    return () => f().catch((e) => {
      show('\n' + String(e) + '\n');
      setVerdict('Something went wrong; nothing was written.');
    });
  }

  if (typeof window.showDirectoryPicker === 'function') {
    $('pick-folder').onclick = guard(async () => {
      let dir;
      try {
        dir = await window.showDirectoryPicker({ mode: 'readwrite' });
      } catch (e) {
        return;  // the player closed the picker
      }
      await openFolder(dir);
    });
  } else {
    $('folder-choice').hidden = true;
    $('file-choice').open = true;
  }
  $('use-files').onclick = guard(openFiles);
  $('update').onclick = guard(update);
  $('undo').onclick = guard(undo);

  // For the tests, which cannot click through a directory picker.
  window.zelvik = { openFolder: (dir) => guard(() => openFolder(dir))() };
})();
