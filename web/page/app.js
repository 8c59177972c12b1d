// The page around the WebAssembly core: it finds GAME.DAT and the change
// lists in the folder the player chose, by the names the console programs
// open, runs zelvik-list check and zelvik-update (or undo) on copies in
// memory, shows what they print, and writes the bytes that changed back into
// the player's GAME.DAT, all at once when the written file is closed. What
// it does next is decided from data the core gives (the release table, the
// check's report, the list an undo takes back, what a menu answer chooses)
// and from the programs' exit statuses, never from their printed words.
//
// One folder (or pair of files) at a time, one run at a time: choosing
// again starts afresh, and while a check, update, undo or restore runs
// nothing else can start. Every run reads GAME.DAT and the lists again.
'use strict';

(function () {
  const $ = (id) => document.getElementById(id);
  const consoleEl = $('console');

  // The releases, as the core knows them: length, ver, name, list, choice.
  let releases = null;
  // The core kept for questions without files (the table, a menu answer).
  let tableCore = null;
  // What the player chose last, with what the page knows of it; a new
  // choice makes a new one.
  let session = null;
  // A run is going on (its session is the one it started on).
  let busy = false;
  // GAME.BAK or GAME.DAT is being written: leaving the page asks first.
  let writing = false;
  // Where the focus goes when the run is over: its verdict, or the next
  // thing to do.
  let focusNext = null;

  // The native writer's rule: runs closer than this are written as one
  // span, and a span is at most spanMax bytes.
  const joinGap = 4096;
  const spanMax = 65536;
  // A whole file is written in parts of this size, for the progress bar.
  const partMax = 8 << 20;

  function show(text) {
    consoleEl.textContent += text;
    consoleEl.scrollTop = consoleEl.scrollHeight;
  }

  function setVerdict(text) {
    $('verdict').textContent = text;
  }

  // --- progress of long work: shown once it has taken half a second ---

  const progress = {
    timer: null,
    start(label) {
      this.set(null, label);
      clearTimeout(this.timer);
      this.timer = setTimeout(() => { $('progress').hidden = false; }, 500);
    },
    // fraction null: not known.
    set(fraction, label) {
      if (label) $('progress-label').textContent = label;
      const bar = $('progress-bar');
      if (fraction === null) bar.removeAttribute('value');
      else bar.value = fraction;
    },
    done() {
      clearTimeout(this.timer);
      $('progress').hidden = true;
    },
  };

  window.addEventListener('beforeunload', (e) => {
    if (!writing) return;
    e.preventDefault();
    e.returnValue = '';
  });

  // --- the core ---

  async function releaseTable() {
    if (!releases) {
      tableCore = await zelvik_list({ noInitialRun: true });
      releases = JSON.parse(tableCore.ccall('zelvik_releases', 'string', [], []));
    }
    return releases;
  }

  const releaseOfList = (lower) => releases.find((r) => r.list === lower);
  const releaseOfLength = (n) => releases.find((r) => r.length === n);
  const listOfAnswer = (typed) => {
    const ver = tableCore.ccall('zelvik_answer', 'number', ['string'], [typed]);
    const r = releases.find((x) => x.ver === ver);
    return r ? r.list : null;
  };

  // One program of the core, on files in memory handed over to it (it
  // reads and writes them where they are: no copy), its standard input
  // given. The caller may ask the core for data before running main.
  async function coreWith(factory, files, input) {
    const stdin = new TextEncoder().encode(input || '');
    const run = { at: 0, readAt: null, out: [], status: null };
    run.mod = await factory({
      noInitialRun: true,
      preRun: [(m) => {
        m.FS.init(() => {
                    if (run.readAt === null) run.readAt = run.out.length;
                    return run.at < stdin.length ? stdin[run.at++] : null;
                  },
                  (c) => { if (c !== null) run.out.push(c); },
                  (c) => { if (c !== null) run.out.push(c); });
        m.FS.mkdir('/game');
        for (const [name, bytes] of Object.entries(files)) m.FS.writeFile('/game/' + name, bytes, { canOwn: true });
        m.FS.chdir('/game');
      }],
      onExit: (code) => { run.status = code; },
    });
    return run;
  }

  // Runs main. Resolves to what it printed (standard output and error in
  // the order written), its exit status, GAME.DAT as it left it, and how
  // much it had printed when it first read its input.
  function runMain(run, args) {
    try {
      const r = run.mod.callMain(args);
      if (run.status === null) run.status = r;
    } catch (e) {
      if (!e || e.name !== 'ExitStatus') throw e;
      if (run.status === null) run.status = e.status;
    }
    let dat = null;
    try {
      const node = run.mod.FS.lookupPath('/game/game.dat').node;
      dat = node.contents.subarray(0, node.usedBytes);
    } catch (e) { dat = null; }
    const text = (bytes) => new TextDecoder('latin1').decode(new Uint8Array(bytes));
    return { out: text(run.out), status: run.status, dat,
             readAt: run.readAt === null ? null : text(run.out.slice(0, run.readAt)).length };
  }

  const ask = (run, entry, arg) => JSON.parse(run.mod.ccall(entry, 'string', ['string'], [arg]));

  // --- the player's files, read afresh for every run ---

  // The names the console programs open in the game's folder: game.dat and
  // changes.<code>. Windows finds them in any case, and so does the page;
  // where two names differ only in case, the lower-case one is the one the
  // programs open on every system.
  function byName(entries, wanted, notes) {
    const same = entries.filter(([n]) => n.toLowerCase() === wanted);
    if (same.length <= 1) return same[0] || null;
    const names = same.map(([n]) => n).join(', ');
    const exact = same.find(([n]) => n === wanted);
    if (exact) {
      notes.push(`(this folder holds ${names}: the page uses ${wanted}, as zelvik-update and zelvik-list do)\n`);
      return exact;
    }
    notes.push(`(this folder holds ${names}, which differ only in case, and no ${wanted}: the page does not ` +
               `guess which one is meant; keep one of them)\n`);
    return null;
  }

  async function readFolder(s) {
    const entries = [];
    for await (const [name, entry] of s.dir.entries()) if (entry.kind === 'file') entries.push([name, entry]);
    const notes = [];
    const f = { notes, lists: {}, near: {}, backup: null, game: null };
    const g = byName(entries, 'game.dat', notes);
    const bak = entries.find(([n]) => n.toLowerCase() === 'game.bak');
    f.backup = bak ? bak[1] : null;
    for (const r of releases) {
      const l = byName(entries, r.list, notes);
      if (l) f.lists[r.list] = await l[1].getFile();
      // A list saved with an extension that Windows hides: changes.118.txt.
      const near = entries.find(([n]) => n.toLowerCase().startsWith(r.list + '.'));
      if (near) f.near[r.list] = near[0];
    }
    if (!g) return f;
    f.handle = g[1];
    f.game = await g[1].getFile();
    return f;
  }

  // The files path: the files as chosen, read again; a list is filed under
  // the name s decided when they were chosen.
  async function readChosen(s) {
    const f = { notes: [], lists: {}, near: {}, backup: null, game: s.gameFile, handle: null };
    if (s.listFile && s.listAs) f.lists[s.listAs] = s.listFile;
    return f;
  }

  // Reads the bytes of what readFolder or readChosen found; what tells
  // whether anything changed since: names, lengths and times.
  async function readBytes(f) {
    const bytes = async (file) => new Uint8Array(await file.arrayBuffer());
    f.bytes = f.game ? await bytes(f.game) : null;
    f.listBytes = {};
    const what = [f.game ? [f.game.name, f.game.size, f.game.lastModified].join(':') : '-'];
    for (const [name, file] of Object.entries(f.lists)) {
      f.listBytes[name] = await bytes(file);
      what.push([name, file.name, file.size, file.lastModified].join(':'));
    }
    f.print = what.join('|');
    return f;
  }

  async function readFresh(s) {
    progress.set(null, 'Reading GAME.DAT and the lists…');
    return readBytes(s.dir ? await readFolder(s) : await readChosen(s));
  }

  // The files as the core gets them: GAME.DAT (a copy, when the run may
  // write it) and the lists.
  function coreFiles(f, copy) {
    const files = { 'game.dat': copy ? Uint8Array.from(f.bytes) : f.bytes };
    for (const [name, bytes] of Object.entries(f.listBytes)) files[name] = bytes;
    return files;
  }

  // --- words ---

  // The advice for a list that the check found missing, with what the
  // folder tells: a list with an extension Windows hides.
  function missingWords(s, l, f) {
    const name = l.path;
    const r = releaseOfList(name);
    const why = `for release ${r ? r.name : '?'}, which the length of GAME.DAT names`;
    if (s.dir) {
      let w = `there is no ${name} here: zelvik-update reads that list ${why}. What to do: ${l.advice}`;
      if (f.near[name]) w += `. This folder holds ${f.near[name]}: rename it to exactly ${name}`;
      return w;
    }
    if (!s.listFile) return `no change list was chosen: zelvik-update reads ${name} ${why}. What to do: choose ${name}`;
    const own = s.listFile.name.toLowerCase() === s.listAs;
    return `zelvik-update reads ${name} ${why}, and the list chosen, ${s.listFile.name}, is ` +
           `${own ? '' : `read as ${s.listAs}, `}the list of release ${releaseOfList(s.listAs).name}. ` +
           `What to do: choose ${name}`;
  }

  // A list the updater would not apply at all: it refuses it, or it is
  // not there. For these the page offers no update.
  const stops = (l) => l.missing !== undefined || l.verdict === 'refused';

  // The check's verdict, in words, and whether an update is offered (and
  // with what warning).
  function judge(s, report, f) {
    if (report.why) return { words: report.why, update: 'none' };
    const lists = report.lists;
    if (lists.length === 0) {
      return { words: 'there is no change list beside GAME.DAT. What to do: ' + report.advice, update: 'none' };
    }
    const one = (l) => {
      if (l.missing) return missingWords(s, l, f);
      if (l.why) return l.path + ': ' + l.why;
      if (l.verdict === 'refused') return l.path + ': ' + l.words + '. What to do: ' + l.advice;
      return l.path + ': ' + l.words;
    };
    let words;
    if (lists.length === 1) {
      words = one(lists[0]);
    } else {
      const fitting = lists.filter((l) => l.fits).map((l) => l.path + ' fits ' + report.game.path);
      words = fitting.length ? fitting.join('; ') : 'none of the lists fits ' + report.game.path;
    }
    const update = report.fits ? 'fits' : lists.some((l) => !stops(l)) ? 'anyway' : 'none';
    return { words, update };
  }

  // Why a write failed, in words that name the kind of failure.
  function storageWords(e) {
    switch (e && e.name) {
      case 'QuotaExceededError':
        return 'the browser has no room for it (the disk is full, or the storage the browser allows ' +
               'this page is used up): free some space and try again';
      case 'NotAllowedError':
      case 'SecurityError':
        return 'the browser was not allowed to write into the folder: allow it when the browser asks, ' +
               'or choose the folder again';
      case 'NoModificationAllowedError':
        return 'the file cannot be written now: it is read-only, or another program or tab is writing ' +
               'it; make it writable or close the other one, and try again';
      case 'NotFoundError':
        return 'the file is no longer there (was it moved or renamed?): choose the folder again';
      case 'NotReadableError':
        return 'the file cannot be read, or it changed since it was chosen: choose it again';
      default:
        return 'the browser says: ' + ((e && e.message) || String(e));
    }
  }

  // --- the controls ---

  function render() {
    const s = session;
    for (const id of ['pick-folder', 'game-file', 'list-file', 'use-files']) $(id).disabled = busy;
    const ready = !busy && s && s.report && !s.report.why;
    $('update').disabled = !(ready && s.judged.update !== 'none');
    $('update').textContent = s && s.judged && s.judged.update === 'anyway' ? 'Update GAME.DAT anyway'
                                                                            : 'Update GAME.DAT';
    $('undo').disabled = !(ready && s.hasLists);
    $('restore').hidden = !(s && s.offerRestore);
    $('restore').disabled = busy;
  }

  // Starts a run unless one is going on: nothing else starts meanwhile.
  function start(f) {
    return async (...args) => {
      if (busy) return 'busy';
      busy = true;
      render();
      try {
        await releaseTable();
        await f(...args);
      } catch (e) {
        show('\n' + String(e) + '\n');
        setVerdict('Something went wrong: ' + storageWords(e) + '. Nothing was written.');
        focusNext = 'verdict';
      } finally {
        busy = false;
        writing = false;
        progress.done();
        render();
        if (focusNext) $(focusNext).focus();
        focusNext = null;
      }
      return 'done';
    };
  }

  // A new folder or pair of files: everything of the one before is dropped.
  function fresh(what) {
    consoleEl.textContent = '';
    const link = $('download-link');
    if (link.href.startsWith('blob:')) URL.revokeObjectURL(link.href);
    link.removeAttribute('href');
    $('download').hidden = true;
    $('menu').hidden = true;
    setVerdict('');
    session = Object.assign({ report: null, judged: null, hasLists: false, answer: null, updated: null,
                              offerRestore: false, madeBackup: false }, what);
    render();
    return session;
  }

  // --- the runs ---

  async function check(s, f) {
    progress.set(null, 'zelvik-list check is running…');
    for (const note of f.notes) show(note);
    show('$ zelvik-list check\n');
    const run = await coreWith(zelvik_list, coreFiles(f, false), '');
    const report = ask(run, 'zelvik_check', 'game.dat');
    const r = runMain(run, ['check']);
    show(r.out + '\n');
    s.report = report;
    s.checked = f.print;
    s.judged = judge(s, report, f);
    s.hasLists = Object.keys(f.lists).length > 0;
    if (s.judged.update === 'fits') {
      setVerdict('The check says: ' + s.judged.words + '. Nothing has been written yet.');
    } else if (s.judged.update === 'anyway') {
      setVerdict('The check says: ' + s.judged.words + '. Updating may write wrong bytes into GAME.DAT; ' +
                 'do it only if you are sure. Nothing has been written yet.');
    } else {
      setVerdict('The check says: ' + s.judged.words + '. Nothing has been written.');
    }
  }

  // The files again, and the check again when they changed since: an
  // update goes on only when the check of the files as they are now fits
  // as the one the player saw did.
  async function freshChecked(s) {
    const f = await readFresh(s);
    if (!f.game) return { f, gone: true };
    if (f.print === s.checked) return { f };
    const offered = s.judged && s.judged.update;
    show('(GAME.DAT or the list changed since it was checked: the page checks it again)\n');
    await check(s, f);
    return { f, stop: !(s.judged.update === 'fits' || (offered === 'anyway' && s.judged.update === 'anyway')) };
  }

  function gone(s) {
    s.report = null;
    setVerdict('GAME.DAT is no longer in this folder (was it moved or renamed?): choose the game folder again. ' +
               'Nothing was written.');
  }

  // The updater, run once. When the length of GAME.DAT is none of the
  // releases it will ask which release this is: the page asks first, gives
  // the answer up front, and shows it where the updater read it.
  async function update(s) {
    const { f, gone: missing, stop } = await freshChecked(s);
    if (missing) return gone(s);
    if (stop) return;
    show('$ zelvik-update\n');
    const asks = !releaseOfLength(f.bytes.length);
    let answer = '';
    if (asks) answer = s.answer !== null ? s.answer : await askMenu(s, 'update');
    const list = asks ? listOfAnswer(answer) : releaseOfLength(f.bytes.length).list;
    progress.set(null, 'zelvik-update is running…');
    const run = await coreWith(zelvik_update, coreFiles(f, true), asks ? answer + '\n' : '');
    const r = runMain(run, []);
    let shown = r.out;
    if (r.readAt !== null) shown = shown.slice(0, r.readAt) + answer + '\n' + shown.slice(r.readAt);
    const checked = list && s.report.lists.find((l) => l.path === list);
    if (r.status !== 0) {
      show(shown + '\n');
      setVerdict(updateRefusedWords(s, r.status, checked, f));
      return;
    }
    if (await finish(s, f, r, shown, 'update')) {
      // An update the check advised against cannot be undone from the
      // list: the present values it names are not what the file held.
      s.updated = { list, anyway: !(checked && checked.fits), words: checked ? (checked.words || checked.why) : '' };
    }
  }

  function updateRefusedWords(s, status, checked, f) {
    if (status === 2) {
      return 'Nothing was written: no release was chosen. Choose Update GAME.DAT again and answer 1, 2 or 3.';
    }
    if (checked && checked.missing) return 'Nothing was written: ' + missingWords(s, checked, f) + '.';
    if (checked && checked.verdict === 'refused') {
      return `Nothing was written: zelvik-update refused ${checked.path}. What to do: ${checked.advice}.`;
    }
    return 'Nothing was written: zelvik-update stopped with the message above.';
  }

  async function undo(s) {
    const f = await readFresh(s);
    if (!f.game) return gone(s);
    if (s.updated && s.updated.anyway) return refuseUndo(s, f);
    progress.set(null, 'zelvik-list undo is running…');
    const run = await coreWith(zelvik_list, coreFiles(f, true), '');
    let list = s.updated && s.updated.list;
    if (!list) {
      const plan = ask(run, 'zelvik_undo_list', 'game.dat');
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
      if (r.status === 3) {
        offerRestore(s, f, 'Nothing was written: zelvik-list undo refused, since GAME.DAT is not what ' + list +
                           ' describes (its message is above)');
      } else {
        setVerdict('Nothing was written: zelvik-list undo stopped with the message above.');
      }
      return;
    }
    if (await finish(s, f, r, r.out, 'undo')) s.updated = null;
  }

  // After an update the check advised against, Undo would write the list's
  // present values, which that GAME.DAT did not hold.
  function refuseUndo(s, f) {
    show(`(the page does not run zelvik-list undo ${s.updated.list}: the update was made although the check ` +
         `said "${s.updated.words}", so the list's present values are not the bytes GAME.DAT held)\n\n`);
    offerRestore(s, f, 'Nothing was written: Undo would put back the present values of ' + s.updated.list +
                       ', which GAME.DAT did not hold before the update');
  }

  function offerRestore(s, f, why) {
    if (!s.dir || !f.backup) {
      setVerdict(why + '. There is no GAME.BAK in the folder to restore' +
                 (s.dir ? '' : ' (the page writes into no folder here)') + '.');
      s.offerRestore = false;
      return;
    }
    const whose = s.madeBackup ? 'the copy the page made before its first write into this folder'
                               : 'a copy that was in the folder already';
    setVerdict(`${why}. GAME.BAK is ${whose}: Restore GAME.BAK puts it back over GAME.DAT, byte for byte.`);
    s.offerRestore = true;
  }

  async function restoreBackup(s) {
    const f = await readFolder(s);
    if (!f.backup) {
      s.offerRestore = false;
      setVerdict('There is no GAME.BAK in the folder any more. Nothing was written.');
      return;
    }
    if (!f.handle) return gone(s);
    const bytes = new Uint8Array(await (await f.backup.getFile()).arrayBuffer());
    show('(the page puts GAME.BAK back over GAME.DAT)\n');
    try {
      await writeFile(f.handle, bytes, null, 'Writing GAME.DAT from GAME.BAK');
    } catch (e) {
      show('(the page could not write GAME.DAT: it is as it was)\n\n');
      setVerdict('GAME.DAT could not be written and is as it was: ' + storageWords(e) + '.');
      return;
    }
    show(`(GAME.DAT is GAME.BAK again: ${bytes.length.toLocaleString('en')} bytes)\n\n`);
    setVerdict('Done: GAME.DAT in your folder is GAME.BAK again, byte for byte.');
    s.offerRestore = false;
    s.updated = null;
  }

  // --- writing ---

  // The spans to write to turn before into after: the runs of changed
  // bytes, those closer than joinGap joined, none longer than spanMax.
  function spansOf(before, after) {
    const spans = [];
    let cur = null;
    const n = after.length;
    for (let i = 0; i < n; ++i) {
      if (before[i] === after[i]) continue;
      let j = i + 1;
      while (j < n && before[j] !== after[j]) ++j;
      if (cur && i - cur[1] < joinGap && j - cur[0] <= spanMax) {
        cur[1] = j;
      } else {
        for (let a = i; a < j; a += spanMax) {
          cur = [a, Math.min(j, a + spanMax)];
          spans.push(cur);
        }
      }
      i = j;
    }
    return spans;
  }

  // Writes into the file of handle: the spans of after, or all of it when
  // spans is null. The browser keeps the bytes aside until close(), which
  // puts them in place at once; a failure before that, or a closed tab,
  // leaves the file as it was.
  async function writeFile(handle, after, spans, label) {
    const whole = spans === null;
    const total = whole ? after.length : spans.reduce((n, [a, b]) => n + (b - a), 0);
    let done = 0;
    const step = (n) => {
      done += n;
      progress.set(total ? done / total : 1, `${label}: ${done.toLocaleString('en')} of ` +
                                             `${total.toLocaleString('en')} bytes`);
    };
    progress.set(0, label);
    writing = true;
    let w = null;
    try {
      w = await handle.createWritable({ keepExistingData: !whole });
      if (whole) {
        for (let a = 0; a < after.length; a += partMax) {
          const part = after.subarray(a, Math.min(after.length, a + partMax));
          await w.write(part);
          step(part.length);
        }
      } else {
        for (const [a, b] of spans) {
          await w.write({ type: 'write', position: a, data: after.subarray(a, b) });
          step(b - a);
        }
      }
      await w.close();
    } catch (e) {
      if (w) { try { await w.abort(); } catch (e2) { /* already closed */ } }
      throw e;
    } finally {
      writing = false;
    }
  }

  // GAME.BAK, made before the first write into a folder that has none, as
  // the Windows launcher makes it: GAME.DAT as it was, byte for byte. A
  // GAME.BAK that is there is kept.
  async function backup(s, f) {
    if (f.backup) return true;
    try {
      await s.dir.getFileHandle('GAME.BAK');
      return true;  // made meanwhile, by another tab
    } catch (e) {
      if (e.name !== 'NotFoundError') throw e;
    }
    let handle = null;
    try {
      handle = await s.dir.getFileHandle('GAME.BAK', { create: true });
      await writeFile(handle, f.bytes, null, 'Writing GAME.BAK');
    } catch (e) {
      // No half backup stays behind to pass for one.
      if (handle) { try { await s.dir.removeEntry('GAME.BAK'); } catch (e2) { /* not made */ } }
      show('(the page could not make GAME.BAK, so it wrote nothing: GAME.DAT is as it was)\n\n');
      setVerdict('GAME.DAT is as it was: the backup GAME.BAK could not be made, since ' + storageWords(e) + '.');
      return false;
    }
    s.madeBackup = true;
    s.backupNote = ' Before writing, the page made GAME.BAK, a copy of GAME.DAT as it was.';
    return true;
  }

  // Shows what a run said and, when it changed GAME.DAT, writes the change
  // back; its last line, which says it is done, comes only after the write.
  // True when GAME.DAT is as the run left it.
  async function finish(s, f, r, shown, what) {
    s.backupNote = '';
    const body = shown.replace(/\n$/, '');
    const cut = body.lastIndexOf('\n') + 1;
    const spans = spansOf(f.bytes, r.dat);
    if (spans.length === 0) {
      show(shown + '\n');
      setVerdict(s.dir ? 'Done: GAME.DAT already held these bytes, so nothing needed writing.'
                       : 'Done: the chosen GAME.DAT already holds these bytes; there is nothing to download.');
      return true;
    }
    show(shown.slice(0, cut));
    if (!s.dir) {
      offerDownload(s, r.dat);
      show(`(zelvik-${what === 'update' ? 'update' : 'list undo'} changed the copy in memory: the new GAME.DAT ` +
           'is ready to download below; your GAME.DAT is as it was until you copy the new one over it)\n\n');
      setVerdict('The new GAME.DAT is ready: download it below, then copy it over the GAME.DAT in the game folder.');
      return true;
    }
    if (!await backup(s, f)) return false;
    const changed = spans.reduce((n, [a, b]) => n + (b - a), 0);
    try {
      // Most of the file changes: one write of all of it.
      await writeFile(f.handle, r.dat, changed > r.dat.length / 2 ? null : spans, 'Writing GAME.DAT');
    } catch (e) {
      show('\n(the page could not write GAME.DAT: it is as it was)\n\n');
      setVerdict('GAME.DAT could not be written and is as it was: ' + storageWords(e) + '.' + s.backupNote);
      return false;
    }
    show(shown.slice(cut) + '\n');
    setVerdict('Done: GAME.DAT in your folder is written.' + s.backupNote);
    return true;
  }

  function offerDownload(s, after) {
    const link = $('download-link');
    if (link.href.startsWith('blob:')) URL.revokeObjectURL(link.href);
    link.href = URL.createObjectURL(new Blob([after], { type: 'application/octet-stream' }));
    link.download = s.gameFile.name;
    $('download').hidden = false;
  }

  // Asks which release GAME.DAT (or, for why 'list', the chosen list) is,
  // with the updater's answers.
  function askMenu(s, why) {
    return new Promise((resolve) => {
      const form = $('menu');
      const rows = $('menu-rows');
      $('menu-lead').textContent = why === 'list'
        ? `The name of the change list, ${s.listFile.name}, names no release, and the length of GAME.DAT is not ` +
          'the length of a release: which release is the list for?'
        : 'The length of GAME.DAT is not the length of a release it knows, so zelvik-update asks which ' +
          'release you have:';
      rows.textContent = '';
      for (const r of [...releases].sort((a, b) => a.choice - b.choice)) {
        const li = document.createElement('li');
        li.textContent = `${r.choice}: release ${r.name} (GAME.DAT of ${r.length.toLocaleString('en')} bytes)`;
        rows.appendChild(li);
      }
      progress.done();
      form.hidden = false;
      $('answer').value = '';
      $('answer').focus();
      form.onsubmit = (e) => {
        e.preventDefault();
        form.hidden = true;
        form.onsubmit = null;
        resolve($('answer').value.trim());
      };
    });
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
      focusNext = 'verdict';
      return;
    }
    await check(s, f);
    afterCheck(s);
  }

  function afterCheck(s) {
    focusNext = s.judged && s.judged.update === 'fits' ? 'update' : 'verdict';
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

  // For the tests, which cannot click through a directory picker: the same
  // as choosing dir in it. Resolves to 'busy' when a run is going on.
  window.zelvik = { openFolder: start(openFolder) };
})();
