// The page around the WebAssembly core: it finds GAME.DAT and the change
// lists in the folder the player chose, by the names the console programs
// open, runs zelvik-list check and zelvik-update (or undo) on a GAME.DAT that
// holds only the bytes the lists name (read beforehand, in parts; for a
// made list's trailer the whole file is fed to the core for its digests,
// one part at a time), shows
// what they print, and writes the spans they wrote back into the player's
// GAME.DAT, all at once when the written file is closed. What it does next
// is decided from data the core gives (the release table, the check's
// report, the list an undo takes back, what a menu answer chooses, what a
// GAME.BAK is) and from the programs' exit statuses, never from their
// printed words.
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

  // A whole file is read and hashed in parts of this size: the page never
  // holds more of it at once, and the progress bar moves. A file is written
  // from a Blob in larger parts, which the browser reads itself.
  const partMax = 8 << 20;
  const writePart = 32 << 20;
  // The bytes a run may read are read beforehand in blocks: spans closer
  // than this are read as one block, of at most partMax bytes.
  const blockGap = 65536;
  // Blocks closer together than this on average are read in one pass.
  const streamPer = 512 << 10;
  // More spans than this are written as one write of the whole file.
  const manySpans = 64;
  // For an in-place write the browser first copies the whole file; past
  // this length GAME.DAT is written whole instead, from parts of itself
  // with the spans put over them, in one pass.
  const inPlaceMax = 32 << 20;
  // The temporary name GAME.BAK is written under before it takes its name,
  // as zelvik-list backup does.
  const backupName = 'GAME.BAK';
  const backupTemp = 'GAME.BAK.tmp';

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

  // The block of view that holds position pos, or null.
  function blockAt(view, pos) {
    const b = view.blocks;
    let lo = 0, hi = b.length;
    while (lo < hi) {
      const mid = (lo + hi) >> 1;
      if (b[mid].at + b[mid].bytes.length <= pos) lo = mid + 1;
      else hi = mid;
    }
    return lo < b.length && b[lo].at <= pos ? b[lo] : null;
  }

  // GAME.DAT as the core sees it: a file of the length of the player's,
  // whose bytes are those of view.blocks alone, read beforehand (the spans
  // the lists name). A read elsewhere finds nothing, as at the end of a
  // file, so that a run that needed other bytes fails rather than see
  // wrong ones. A write goes into its block, which it must lie in, and is
  // recorded in view.writes with whether it changed a byte: the write-back
  // writes those, as the core wrote them.
  function gameNode(m, view) {
    m.FS.writeFile('/game/game.dat', new Uint8Array(0));
    const node = m.FS.lookupPath('/game/game.dat').node;
    node.usedBytes = view.size;
    const ops = Object.assign({}, node.stream_ops);
    ops.read = (stream, buffer, offset, length, position) => {
      const b = position < view.size ? blockAt(view, position) : null;
      if (!b) return 0;
      const from = position - b.at;
      const n = Math.min(length, b.bytes.length - from);
      buffer.set(b.bytes.subarray(from, from + n), offset);
      return n;
    };
    ops.write = (stream, buffer, offset, length, position) => {
      const b = blockAt(view, position);
      if (!b || position + length > b.at + b.bytes.length) throw new m.FS.ErrnoError(29);  // EIO
      const into = b.bytes.subarray(position - b.at, position - b.at + length);
      const data = new Uint8Array(buffer.buffer, buffer.byteOffset + offset, length).slice();
      let changed = false;
      for (let i = 0; i < length && !changed; ++i) changed = into[i] !== data[i];
      view.writes.push({ at: position, bytes: data, changed });
      into.set(data);
      return length;
    };
    node.stream_ops = ops;
  }

  // A view of GAME.DAT with no bytes yet: enough for its length.
  const emptyView = (f) => ({ size: f.game.size, blocks: [], writes: [] });

  // Reads into view what plan (zelvik_spans) names: its spans, those close
  // together in one block.
  async function fillView(view, f, plan) {
    const groups = [];
    let cur = null;
    for (const [a, b] of plan.spans) {
      if (cur && a - cur[1] <= blockGap && b - cur[0] <= partMax) cur[1] = b;
      else groups.push(cur = [a, b]);
    }
    const total = groups.reduce((n, [a, b]) => n + (b - a), 0);
    let done = 0;
    const shorter = () => new DOMException('GAME.DAT is shorter than it was', 'NotReadableError');
    // Many blocks spread over the file are read in one pass through it,
    // each picked out of the parts it lies in: a read of a slice costs
    // about as much as streaming half a MiB.
    if (groups.length > f.game.size / streamPer) {
      const blocks = groups.map(([a, b]) => ({ at: a, bytes: new Uint8Array(b - a) }));
      const next = partsOf(f.game);
      let k = 0;
      for (let pos = 0, part; k < blocks.length && (part = await next()) !== null; pos += part.length) {
        const end = pos + part.length;
        for (let j = k; j < blocks.length && blocks[j].at < end; ++j) {
          const b = blocks[j];
          const from = Math.max(b.at, pos);
          const to = Math.min(b.at + b.bytes.length, end);
          b.bytes.set(part.subarray(from - pos, to - pos), from - b.at);
          if (to === b.at + b.bytes.length) k = j + 1;
        }
        if (f.game.size > partMax) progress.set(end / f.game.size, `Reading GAME.DAT: ${bytesOf(end, f.game.size)}`);
      }
      if (k < blocks.length) throw shorter();
      view.blocks.push(...blocks);
      return;
    }
    // Else a batch at a time, one read of a Blob made of their slices (each
    // read being a round trip), a batch of at most partMax bytes.
    const read = async (batch) => {
      const bytes = new Uint8Array(await new Blob(batch.map(([a, b]) => f.game.slice(a, b))).arrayBuffer());
      let at = 0;
      for (const [a, b] of batch) {
        // A slice past the end of a file that shrank is cut short.
        if (at + (b - a) > bytes.length) throw shorter();
        view.blocks.push({ at: a, bytes: bytes.subarray(at, at + (b - a)) });
        at += b - a;
      }
      if (at !== bytes.length) throw shorter();
      done += at;
      if (total > partMax) progress.set(done / total, `Reading GAME.DAT: ${bytesOf(done, total)}`);
    };
    let batch = [];
    let size = 0;
    for (const g of groups) {
      if (batch.length && size + (g[1] - g[0]) > partMax) {
        await read(batch);
        batch = [];
        size = 0;
      }
      batch.push(g);
      size += g[1] - g[0];
    }
    if (batch.length) await read(batch);
    view.blocks.sort((x, y) => x.at - y.at);
  }

  // A made list's trailer makes a check and an undo compare all of GAME.DAT,
  // with the list's values put over it, with the trailer's digests. The
  // core sees only the bytes the lists name, so the page feeds it the whole
  // file beforehand in parts: the core hashes each with the values of every
  // such list put over it, and the check or undo of this run takes the
  // digests from there.
  async function feedWhole(run, f) {
    const m = run.mod;
    const at = m.ccall('zelvik_whole_begin', 'number', ['string', 'number'], ['game.dat', partMax]);
    if (!at) return;
    const size = f.game.size;
    const next = partsOf(f.game);
    let done = 0;
    for (let part; (part = await next()) !== null;) {
      m.HEAPU8.set(part, at);
      m.ccall('zelvik_whole_add', null, ['number'], [part.length]);
      done += part.length;
      if (size > partMax) progress.set(done / size, `Reading GAME.DAT: ${bytesOf(done, size)}`);
    }
    if (done !== size) throw new DOMException('GAME.DAT is shorter than it was', 'NotReadableError');
    const why = m.ccall('zelvik_whole_end', 'string', [], []);
    if (why) throw new DOMException(why, 'NotReadableError');
  }

  // The parts of a file in order, each of at most partMax bytes and valid
  // until the next is asked for; null after the last. Read into one buffer
  // again and again where the browser can, so that no part is left for the
  // garbage collector to find; else one slice at a time.
  function partsOf(file) {
    let reader = null;
    try {
      reader = file.stream().getReader({ mode: 'byob' });
    } catch (e) { /* not in this browser */ }
    if (!reader) {
      let a = 0;
      return async () => {
        if (a >= file.size) return null;
        const part = new Uint8Array(await file.slice(a, Math.min(file.size, a + partMax)).arrayBuffer());
        a += partMax;
        return part.length ? part : null;
      };
    }
    let buf = new ArrayBuffer(partMax);
    let ended = false;
    return async () => {
      let filled = 0;
      while (!ended && filled < partMax) {
        const { value, done } = await reader.read(new Uint8Array(buf, filled, partMax - filled));
        if (done) ended = true;
        if (value) {
          buf = value.buffer;
          filled += value.byteLength;
        }
      }
      return filled ? new Uint8Array(buf, 0, filled) : null;
    };
  }

  const bytesOf = (done, total) => `${done.toLocaleString('en')} of ${total.toLocaleString('en')} bytes`;

  // A run of zelvik-list whose view of GAME.DAT holds every byte the lists
  // name: the core says which (the plan, kept with the files it was made
  // from: a plan that no longer fits them only makes a run fail), and they
  // are read afresh before it reads them. Bytes are never kept from run to
  // run: a file's name, length and time may stay the same while another
  // program changes it, and the spans a run writes hold the bytes it read.
  async function listCore(f) {
    const view = emptyView(f);
    const run = await coreWith(zelvik_list, f, view, '');
    if (!f.plan) f.plan = ask(run, 'zelvik_spans', 'game.dat');
    if (!f.plan.why) await fillView(view, f, f.plan);
    if (!f.plan.why && f.plan.whole) await feedWhole(run, f);
    return run;
  }

  // The view of GAME.DAT for a run of the updater.
  async function plannedView(f) {
    if (!f.plan) return (await listCore(f)).view;
    const view = emptyView(f);
    if (!f.plan.why) await fillView(view, f, f.plan);
    return view;
  }

  // One program of the core on GAME.DAT through view, and the lists, its
  // standard input given. The caller may ask the core for data before
  // running main.
  async function coreWith(factory, f, view, input) {
    const stdin = new TextEncoder().encode(input || '');
    const run = { at: 0, readAt: null, out: [], status: null, view };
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
        gameNode(m, view);
        // The lists are only read: every run may own them.
        for (const [name, bytes] of Object.entries(f.listBytes)) m.FS.writeFile('/game/' + name, bytes, { canOwn: true });
        m.FS.chdir('/game');
      }],
      onExit: (code) => { run.status = code; },
    });
    return run;
  }

  // Runs main. Resolves to what it printed (standard output and error in
  // the order written), its exit status, what it wrote into GAME.DAT, and
  // how much it had printed when it first read its input.
  function runMain(run, args) {
    try {
      const r = run.mod.callMain(args);
      if (run.status === null) run.status = r;
    } catch (e) {
      if (!e || e.name !== 'ExitStatus') throw e;
      if (run.status === null) run.status = e.status;
    }
    const text = (bytes) => new TextDecoder('latin1').decode(new Uint8Array(bytes));
    return { out: text(run.out), status: run.status, writes: run.view.writes,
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
    // What a backup cut short left: never a backup, whatever it holds.
    const tmp = entries.find(([n]) => n.toLowerCase() === backupTemp.toLowerCase());
    f.temp = tmp ? tmp[0] : null;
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

  // Reads the lists that readFolder or readChosen found (GAME.DAT is read
  // later, only where the lists name it); what tells whether anything
  // changed since: names, lengths and times.
  async function readBytes(f) {
    const bytes = async (file) => new Uint8Array(await file.arrayBuffer());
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

  // --- words ---

  // The advice for a list that the check found missing, or that the
  // answer to the menu picks and is not there, with what the folder tells:
  // a list with an extension Windows hides.
  function missingWords(s, l, f, answered) {
    const name = l.path;
    const r = releaseOfList(name);
    const why = `for release ${r ? r.name : '?'}, which ${answered ? 'your answer' : 'the length of GAME.DAT'} names`;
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
    $('update').textContent = s && ((s.judged && s.judged.update === 'anyway') || s.confirmed)
      ? 'Update GAME.DAT anyway' : 'Update GAME.DAT';
    $('undo').disabled = !(ready && s.hasLists);
    $('restore').hidden = !(s && s.offerRestore);
    $('restore').textContent = s && s.restoreAnyway ? 'Restore GAME.BAK anyway' : 'Restore GAME.BAK';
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
    hideDownload();
    $('menu').hidden = true;
    setVerdict('');
    session = Object.assign({ report: null, judged: null, hasLists: false, answer: null, updated: null,
                              offerRestore: false, restoreAnyway: false, restoreList: '', madeBackup: false,
                              confirmed: null, undone: null }, what);
    render();
    return session;
  }

  // --- the runs ---

  async function check(s, f) {
    progress.set(null, 'zelvik-list check is running…');
    for (const note of f.notes) show(note);
    show('$ zelvik-list check\n');
    const run = await listCore(f);
    const report = ask(run, 'zelvik_check', 'game.dat');
    const r = runMain(run, ['check']);
    show(r.out + '\n');
    s.report = report;
    s.checked = f.print;
    s.plan = f.plan;
    s.judged = judge(s, report, f);
    s.hasLists = !report.why && report.lists.some((l) => !stops(l));
    s.confirmed = null;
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
    if (f.print === s.checked) {
      f.plan = s.plan;
      return { f };
    }
    const offered = s.judged && s.judged.update;
    show('(GAME.DAT or the list changed since it was checked: the page checks it again)\n');
    await check(s, f);
    return { f, stop: !(s.judged.update === 'fits' || (offered === 'anyway' && s.judged.update === 'anyway')) };
  }

  function gone(s) {
    s.report = null;
    s.offerRestore = false;
    setVerdict('GAME.DAT is no longer in this folder (was it moved or renamed?): choose the game folder again. ' +
               'Nothing was written.');
  }

  // The list an answer to the menu picks, as the check saw it; a list that
  // is not there was not checked, and is missing.
  function checkedList(s, list) {
    const l = s.report.lists.find((x) => x.path === list);
    if (l) return l;
    return { path: list, missing: true, advice: tableCore.ccall('zelvik_missing_advice', 'string', ['string'], [list]) };
  }

  // The updater, run once. When the length of GAME.DAT is none of the
  // releases it will ask which release this is: the page asks first, gives
  // the answer up front, and shows it where the updater read it. An answer
  // that picks a list the check found not to fit stops before the updater
  // runs, as the check's verdict does, and the update is then offered
  // "anyway", with that answer.
  async function update(s) {
    const { f, gone: missing, stop } = await freshChecked(s);
    if (missing) return gone(s);
    if (stop) return;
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
      return;
    }
    if (!asks || s.answer !== null || confirmed) show('$ zelvik-update\n');
    progress.set(null, 'zelvik-update is running…');
    const view = await plannedView(f);
    progress.set(null, 'zelvik-update is running…');
    const run = await coreWith(zelvik_update, f, view, asks ? answer + '\n' : '');
    const r = runMain(run, []);
    let shown = r.out;
    if (r.readAt !== null) shown = shown.slice(0, r.readAt) + answer + '\n' + shown.slice(r.readAt);
    if (r.status !== 0) {
      show(shown + '\n');
      setVerdict(updateRefusedWords(s, r.status, checked, f, asks));
      return;
    }
    const anyway = !(checked && checked.fits);
    const words = checked ? (checked.words || checked.why || '') : '';
    if (await finish(s, f, r, shown, 'update', anyway ? { list, words } : null)) {
      // An update the check advised against cannot be undone from the
      // list: the present values it names are not what the file held.
      s.updated = { list, anyway, words };
    }
  }

  function updateRefusedWords(s, status, checked, f, asks) {
    if (status === 2) {
      return 'Nothing was written: no release was chosen. Choose Update GAME.DAT again and answer 1, 2 or 3.';
    }
    if (checked && checked.missing) return 'Nothing was written: ' + missingWords(s, checked, f, asks) + '.';
    if (checked && checked.verdict === 'refused') {
      return `Nothing was written: zelvik-update refused ${checked.path}. What to do: ${checked.advice}.`;
    }
    return 'Nothing was written: zelvik-update stopped with the message above.';
  }

  async function undo(s) {
    const f = await readFresh(s);
    if (!f.game) return gone(s);
    if (f.print === s.checked) f.plan = s.plan;
    if (s.updated && s.updated.anyway) return refuseUndo(s, f);
    progress.set(null, 'zelvik-list undo is running…');
    const run = await listCore(f);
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
        await offerRestore(s, f, 'Nothing was written: zelvik-list undo refused, since GAME.DAT is not what ' + list +
                                 ' describes (its message is above)', list);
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

  // What the GAME.BAK in the folder is, by the library's rule, against
  // GAME.DAT and the trailer of list (if it has one): its length, and its
  // digest where that decides, read in parts.
  async function judgeBackup(f, list) {
    const bak = await f.backup.getFile();
    const run = await coreWith(zelvik_list, f, emptyView(f), '');
    const judged = (digest) => JSON.parse(run.mod.ccall('zelvik_backup', 'string', ['string', 'string', 'number', 'string'],
                                                        ['game.dat', list || '', bak.size, digest]));
    let j = judged('');
    if (j.digest) {
      const at = run.mod.ccall('zelvik_hash_begin', 'number', ['number'], [partMax]);
      for (let a = 0; a < bak.size; a += partMax) {
        const part = new Uint8Array(await bak.slice(a, Math.min(bak.size, a + partMax)).arrayBuffer());
        run.mod.HEAPU8.set(part, at);
        run.mod.ccall('zelvik_hash_add', null, ['number'], [part.length]);
        if (bak.size > partMax) progress.set((a + part.length) / bak.size, `Reading GAME.BAK: ${bytesOf(a + part.length, bak.size)}`);
      }
      j = judged(run.mod.ccall('zelvik_hash_end', 'string', [], []));
    }
    j.file = bak;
    return j;
  }

  // The list whose trailer judges GAME.BAK: the one updated last, or the
  // one the updater reads for this GAME.DAT.
  function listOf(s, f, list) {
    if (list) return list;
    if (s.updated && s.updated.list) return s.updated.list;
    const r = releaseOfLength(f.game.size);
    return r && f.listBytes[r.list] ? r.list : '';
  }

  async function offerRestore(s, f, why, list) {
    s.offerRestore = false;
    if (!s.dir || !f.backup) {
      setVerdict(why + '. There is no GAME.BAK in the folder to restore' +
                 (s.dir ? '' : ' (the page writes into no folder here)') + '.');
      return;
    }
    const j = await judgeBackup(f, listOf(s, f, list));
    s.restoreList = listOf(s, f, list);
    s.offerRestore = true;
    s.restoreAnyway = !j.backup;
    if (!j.backup) {
      setVerdict(`${why}. ${j.words}: Restore GAME.BAK anyway puts it over GAME.DAT all the same, byte for byte; ` +
                 'do it only if you are sure.');
      return;
    }
    const whose = s.madeBackup ? 'the copy the page made before its first write into this folder'
                               : 'a copy that was in the folder already';
    setVerdict(`${why}. GAME.BAK is ${whose}, and the page finds: ${j.words}. Restore GAME.BAK puts it back over ` +
               'GAME.DAT, byte for byte.');
  }

  // GAME.BAK back over GAME.DAT, whole, once GAME.DAT is still there and
  // GAME.BAK is still what the player was told it is.
  async function restoreBackup(s) {
    const f = await readFresh(s);
    if (!f.game) return gone(s);
    if (!f.backup) {
      s.offerRestore = false;
      setVerdict('There is no GAME.BAK in the folder any more. Nothing was written.');
      return;
    }
    const j = await judgeBackup(f, s.restoreList);
    if (!j.backup && !s.restoreAnyway) {
      return offerRestore(s, f, 'Nothing was written: GAME.BAK changed since it was offered', s.restoreList);
    }
    show(`(the page puts GAME.BAK back over GAME.DAT${j.backup ? '' : ', although ' + j.words})\n`);
    try {
      await writeFile(f.handle, newGame(j.file, []), null, 'Writing GAME.DAT from GAME.BAK');
    } catch (e) {
      show('(the page could not write GAME.DAT: it is as it was)\n\n');
      setVerdict('GAME.DAT could not be written and is as it was: ' + storageWords(e) + '.');
      return;
    }
    show(`(GAME.DAT is GAME.BAK again: ${j.file.size.toLocaleString('en')} bytes)\n\n`);
    setVerdict('Done: GAME.DAT in your folder is GAME.BAK again, byte for byte.');
    s.offerRestore = false;
    s.updated = null;
  }

  // --- writing ---

  // GAME.DAT as the run left it: the player's file with the run's writes
  // over it, as Blobs of parts of the file and the bytes written, each of
  // about writePart bytes (nothing is copied until it is read).
  function newGame(file, writes) {
    const blobs = [];
    let pieces = [];
    let size = 0;
    const put = (piece) => {
      pieces.push(piece);
      size += piece.size === undefined ? piece.length : piece.size;
      if (size < writePart) return;
      blobs.push(new Blob(pieces));
      pieces = [];
      size = 0;
    };
    // The file from a to b, in pieces that fill each Blob to writePart.
    const fileTo = (a, b) => {
      for (let n; a < b; a += n) {
        n = Math.min(b - a, writePart - size);
        put(file.slice(a, a + n));
      }
    };
    let at = 0;
    for (const w of writes) {
      fileTo(at, w.at);
      put(w.bytes);
      at = w.at + w.bytes.length;
    }
    fileTo(at, file.size);
    if (pieces.length) blobs.push(new Blob(pieces));
    return blobs;
  }

  // Writes into the file of handle: the Blobs given one after the other,
  // as the whole of it, or with none the writes given ({ at, bytes }) into
  // the file as it is. The browser keeps the bytes aside until close(),
  // which puts them in place at once; a failure before that, or a closed
  // tab, leaves the file as it was.
  async function writeFile(handle, blobs, writes, label) {
    const total = blobs ? blobs.reduce((n, b) => n + b.size, 0) : writes.reduce((n, w) => n + w.bytes.length, 0);
    let done = 0;
    const step = (n) => {
      done += n;
      progress.set(total ? done / total : 1, `${label}: ${bytesOf(done, total)}`);
    };
    // Until the first part is written nothing can be counted: the browser
    // may be copying the file first.
    progress.set(null, label);
    writing = true;
    let w = null;
    try {
      w = await handle.createWritable({ keepExistingData: !blobs });
      if (blobs) {
        for (const b of blobs) {
          await w.write(b);
          step(b.size);
        }
      } else {
        for (const x of writes) {
          await w.write({ type: 'write', position: x.at, data: x.bytes });
          step(x.bytes.length);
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
  // zelvik-list backup makes it: GAME.DAT as it was, byte for byte, written
  // as GAME.BAK.tmp and only then renamed, so that leaving the page at any
  // moment leaves no GAME.BAK or a whole one. A GAME.BAK.tmp found is what
  // such a leaving left: it is written over, or removed. A GAME.BAK that is
  // there is kept when it is a backup; anything else under that name stops
  // the update, and is left as it is. True when the update may go on.
  async function backup(s, f, list) {
    const stopWith = (said, words) => {
      show(said);
      setVerdict('GAME.DAT is as it was: ' + words);
      return false;
    };
    if (f.backup) {
      const j = await judgeBackup(f, list);
      if (!j.backup) {
        return stopWith('(the page wrote nothing: GAME.BAK is not a backup of GAME.DAT, and the page does not write ' +
                        'over it)\n\n', `${j.words}; it is left as it is and no backup is made: move it out of the ` +
                        'folder or rename it, then choose Update GAME.DAT again.');
      }
      if (f.temp) await s.dir.removeEntry(f.temp);
      return true;
    }
    try {
      await s.dir.getFileHandle(backupName);
      // Made meanwhile, by another tab: judged as one found.
      return backup(s, await readBytes(await readFolder(s)), list);
    } catch (e) {
      if (e.name !== 'NotFoundError') throw e;
    }
    let temp = null;
    try {
      temp = await s.dir.getFileHandle(f.temp || backupTemp, { create: true });
      if (typeof temp.move !== 'function') {
        throw new DOMException('this browser cannot rename a file, so the page cannot make GAME.BAK whole; ' +
                               'copy GAME.DAT to GAME.BAK yourself, then choose Update GAME.DAT again',
                               'NotSupportedError');
      }
      await writeFile(temp, newGame(f.game, []), null, 'Writing GAME.BAK');
      writing = true;
      await temp.move(backupName);
    } catch (e) {
      writing = false;
      // Nothing half made stays behind.
      if (temp) { try { await s.dir.removeEntry(f.temp || backupTemp); } catch (e2) { /* not made, or moved */ } }
      return stopWith('(the page could not make GAME.BAK, so it wrote nothing: GAME.DAT is as it was)\n\n',
                      'the backup GAME.BAK could not be made, since ' + storageWords(e) + '.');
    }
    writing = false;
    s.madeBackup = true;
    s.backupNote = ' Before writing, the page made GAME.BAK, a copy of GAME.DAT as it was.';
    return true;
  }

  // Shows what a run said and, when it changed GAME.DAT, writes the change
  // back: the spans the core wrote, as the console programs write them;
  // its last line, which says it is done, comes only after the write. A
  // list the check advised against (anyway: its name and the check's
  // words) gets no plain "Done". True when GAME.DAT is as the run left it.
  async function finish(s, f, r, shown, what, anyway) {
    s.backupNote = '';
    const body = shown.replace(/\n$/, '');
    const cut = body.lastIndexOf('\n') + 1;
    const writes = r.writes.filter((w) => w.changed);
    const although = anyway ? `, although the check said ${anyway.list}: ${anyway.words}` : '';
    if (writes.length === 0) {
      show(shown + '\n');
      hideDownload();
      if (anyway) {
        setVerdict(`Nothing was written: zelvik-update changed no byte of GAME.DAT${although}.`);
      } else {
        setVerdict(s.dir ? 'Done: GAME.DAT already held these bytes, so nothing needed writing.'
                         : 'Done: the chosen GAME.DAT already holds these bytes; there is nothing to download.');
      }
      return true;
    }
    show(shown.slice(0, cut));
    if (!s.dir) {
      offerDownload(s, new Blob(newGame(f.game, writes)));
      show(`(zelvik-${what === 'update' ? 'update' : 'list undo'} changed the copy in memory: the new GAME.DAT ` +
           'is ready to download below; your GAME.DAT is as it was until you copy the new one over it)\n\n');
      setVerdict('The new GAME.DAT is ready' + (anyway ? `, made although the check said ${anyway.list}: ` +
                 `${anyway.words}` : '') + ': download it below, then copy it over the GAME.DAT in the game folder.');
      return true;
    }
    if (!await backup(s, f, anyway ? anyway.list : listOf(s, f, s.undone))) return false;
    const changed = writes.reduce((n, w) => n + w.bytes.length, 0);
    try {
      // Most of the file changes, there are so many spans that their round
      // trips cost more than a copy, or the file is so long that the copy
      // an in-place write makes costs more than writing it whole: one write
      // of all of it.
      const whole = changed > f.game.size / 2 || writes.length > manySpans || f.game.size > inPlaceMax;
      await writeFile(f.handle, whole ? newGame(f.game, writes) : null, writes, 'Writing GAME.DAT');
    } catch (e) {
      show('\n(the page could not write GAME.DAT: it is as it was)\n\n');
      setVerdict('GAME.DAT could not be written and is as it was: ' + storageWords(e) + '.' + s.backupNote);
      return false;
    }
    show(shown.slice(cut) + '\n');
    if (what === 'undo') setVerdict(`Done: ${s.undone} is undone; GAME.DAT in your folder is written.` + s.backupNote);
    else if (anyway) setVerdict('Written anyway: GAME.DAT in your folder is written' + although + '.' + s.backupNote);
    else setVerdict('Done: GAME.DAT in your folder is written.' + s.backupNote);
    return true;
  }

  function hideDownload() {
    const link = $('download-link');
    if (link.href.startsWith('blob:')) URL.revokeObjectURL(link.href);
    link.removeAttribute('href');
    $('download').hidden = true;
  }

  function offerDownload(s, after) {
    hideDownload();
    const link = $('download-link');
    link.href = URL.createObjectURL(after);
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
      const answered = (typed) => {
        form.hidden = true;
        form.onsubmit = null;
        form.onkeydown = null;
        resolve(typed);
      };
      form.onsubmit = (e) => {
        e.preventDefault();
        answered($('answer').value.trim());
      };
      // Escape answers as 0 does: none of these releases, stop.
      form.onkeydown = (e) => {
        if (e.key !== 'Escape') return;
        e.preventDefault();
        answered('0');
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
