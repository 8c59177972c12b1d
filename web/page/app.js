// The page around the WebAssembly core: it finds GAME.DAT and the change
// lists in the folder the player chose, runs zelvik-list check and
// zelvik-update (or undo) on copies in memory, shows what they print, and
// writes only the bytes that changed back into the player's GAME.DAT, all
// at once when the written file is closed. What it does next is decided
// from data the core gives (the release table, the check's report), never
// from the programs' printed words.
'use strict';

(function () {
  const $ = (id) => document.getElementById(id);
  const consoleEl = $('console');

  // What the player chose: GAME.DAT (a handle to write back into, or only
  // a file), its bytes as read, the change lists by lower-case name, the
  // menu answer given and the check's report.
  let game = null;
  // The releases, as the core knows them: length, ver, name, list, choice.
  let releases = null;

  function show(text) {
    consoleEl.textContent += text;
    consoleEl.scrollTop = consoleEl.scrollHeight;
  }

  function setVerdict(text) {
    $('verdict').textContent = text;
  }

  async function releaseTable() {
    if (!releases) {
      const mod = await zelvik_list({ noInitialRun: true });
      releases = JSON.parse(mod.ccall('zelvik_releases', 'string', [], []));
    }
    return releases;
  }

  const releaseOfList = (name) => releases.find((r) => r.list === name.toLowerCase());

  // Runs one program of the core on files in memory. input is what it reads
  // on standard input. Resolves to its output, exit status, GAME.DAT, and
  // how much it had written when it first read its input.
  async function runCore(factory, args, files, input) {
    const stdin = new TextEncoder().encode(input || '');
    let at = 0;
    let readAt = null;
    const out = [];
    let status = null;
    const mod = await factory({
      noInitialRun: true,
      preRun: [(m) => {
        m.FS.init(() => {
                    if (readAt === null) readAt = out.length;
                    return at < stdin.length ? stdin[at++] : null;
                  },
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
    const text = (bytes) => new TextDecoder('latin1').decode(new Uint8Array(bytes));
    return { out: text(out), status, dat, readAt: readAt === null ? null : text(out.slice(0, readAt)).length };
  }

  // The check's report of the files, as data.
  async function checkReport(files) {
    const mod = await zelvik_list({
      noInitialRun: true,
      preRun: [(m) => {
        m.FS.mkdir('/game');
        for (const [name, bytes] of Object.entries(files)) m.FS.writeFile('/game/' + name, bytes);
        m.FS.chdir('/game');
      }],
    });
    return JSON.parse(mod.ccall('zelvik_check', 'string', ['string'], ['game.dat']));
  }

  // The check's verdict in words: the verdict of the one list checked, or
  // which of several fit.
  function verdictWords(report) {
    if (report.why) return report.why;
    const lists = report.lists;
    if (lists.length === 0) {
      return 'there is no change list beside GAME.DAT (' + releases.map((r) => r.list).join(', ') + ')';
    }
    if (lists.length === 1) return lists[0].path + ': ' + (lists[0].words || lists[0].why);
    const fitting = lists.filter((l) => l.fits).map((l) => l.path + ' fits ' + report.game.path);
    return fitting.length ? fitting.join('; ') : 'none of the lists fits ' + report.game.path;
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
    game.report = await checkReport(coreFiles());
    const words = verdictWords(game.report);
    if (game.report.fits) {
      setVerdict('The check says: ' + words + '. Nothing has been written yet.');
    } else {
      setVerdict('The check says: ' + words + '. Updating may write wrong bytes into GAME.DAT; ' +
                 'do it only if you are sure. Nothing has been written yet.');
    }
    $('update').textContent = game.report.fits ? 'Update GAME.DAT' : 'Update GAME.DAT anyway';
    $('update').disabled = false;
    $('undo').disabled = Object.keys(game.lists).length === 0;
    $('update').focus();
  }

  // The updater, run once. When the length of GAME.DAT is none of the
  // releases it will ask which release this is: the page asks first, gives
  // the answer up front, and shows it where the updater read it.
  async function update() {
    $('update').disabled = true;
    $('undo').disabled = true;
    show('$ zelvik-update\n');
    const asks = !releases.some((r) => r.length === game.bytes.length);
    const answer = asks ? await askMenu() : '';
    game.answer = answer;
    const r = await runCore(zelvik_update, [], coreFiles(), asks ? answer + '\n' : '');
    let shown = r.out;
    if (r.readAt !== null) shown = shown.slice(0, r.readAt) + answer + '\n' + shown.slice(r.readAt);
    await finish(r, shown);
  }

  async function undo() {
    $('update').disabled = true;
    $('undo').disabled = true;
    const args = ['undo'];
    const names = Object.keys(game.lists);
    const chosen = releases.find((r) => r.choice === parseInt(game.answer, 10));
    if (chosen && game.lists[chosen.list]) args.push(chosen.list);
    else if (names.length === 1) args.push(names[0]);
    show('$ zelvik-list ' + args.join(' ') + '\n');
    const r = await runCore(zelvik_list, args, coreFiles(), '');
    await finish(r, r.out);
  }

  // Shows what a run said and, when it changed GAME.DAT, writes the change
  // back; its last line, which says it is done, comes only after the write.
  async function finish(r, shown) {
    const writes = r.status === 0 && r.dat;
    const body = shown.replace(/\n$/, '');
    const cut = writes ? body.lastIndexOf('\n') + 1 : shown.length;
    show(shown.slice(0, cut));
    if (writes) {
      if (await writeBack(r.dat)) {
        show(shown.slice(cut));
        setVerdict(game.handle ? 'Done: GAME.DAT in your folder is written.'
                               : 'Done: download the new GAME.DAT below.');
      } else {
        show('\n(the page could not write GAME.DAT: it is as it was)\n');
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

  // Asks which release GAME.DAT is, with the updater's answers.
  function askMenu() {
    return new Promise((resolve) => {
      const form = $('menu');
      const rows = $('menu-rows');
      rows.textContent = '';
      for (const r of [...releases].sort((a, b) => a.choice - b.choice)) {
        const li = document.createElement('li');
        li.textContent = `${r.choice}: release ${r.name} (GAME.DAT of ${r.length.toLocaleString('en')} bytes)`;
        rows.appendChild(li);
      }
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
      else if (releaseOfList(name)) lists[name.toLowerCase()] = new Uint8Array(await (await entry.getFile()).arrayBuffer());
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
      // A list keeps its release's name, whatever the browser calls it; a
      // name that names none is taken for the table's first release.
      const r = releases.find((x) => l.name.toLowerCase().includes(x.list)) || releases[0];
      lists[r.list] = new Uint8Array(await l.arrayBuffer());
    }
    game = { handle: null, name: g.name, bytes: new Uint8Array(await g.arrayBuffer()), lists, answer: '' };
    await check();
  }

  function guard(f) {
    return () => releaseTable().then(() => f()).catch((e) => {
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
