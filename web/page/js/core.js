// The bridge to the WebAssembly core: the release table, the file names
// and the answers it gives as data, and its runs, each on the GAME.DAT of
// gamedat.js.
// (One part of the page's script: the build joins web/page/js/*.js into
// app.js, in the order web/CMakeLists.txt gives, all in one scope.)

async function releaseTable() {
  if (!releases) {
    tableCore = await zelvik_list({ noInitialRun: true });
    releases = JSON.parse(tableCore.ccall('zelvik_releases', 'string', [], []));
    names = JSON.parse(tableCore.ccall('zelvik_names', 'string', [], []));
  }
  return releases;
}

const releaseOfList = (lower) => releases.find((r) => r.list === lower);

const releaseOfLength = (n) => {
  const ver = tableCore.ccall('zelvik_release', 'number', ['number'], [n]);
  return releases.find((r) => r.ver === ver);
};

const listOfAnswer = (typed) => {
  const ver = tableCore.ccall('zelvik_answer', 'number', ['string'], [typed]);
  const r = releases.find((x) => x.ver === ver);
  return r ? r.list : null;
};

// A made list's trailer makes a check and an undo compare all of GAME.DAT,
// with the list's values put over it, with the trailer's digests. The
// core sees only the bytes the lists name, so the page feeds it the whole
// file beforehand in parts: the core hashes each with the values of every
// such list put over it, and the check or undo of this run takes the
// digests from there.
async function feedWhole(run, f) {
  const m = run.mod;
  const at = m.ccall('zelvik_whole_begin', 'number', ['string', 'number'], [names.game, partMax]);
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

// A run of zelvik-list whose view of GAME.DAT holds every byte the lists
// name: the core says which (the plan, kept with the files it was made
// from: a plan that no longer fits them only makes a run fail), and they
// are read afresh before it reads them. Bytes are never kept from run to
// run: a file's name, length and time may stay the same while another
// program changes it, and the spans a run writes hold the bytes it read.
async function listCore(f) {
  const view = emptyView(f);
  const run = await coreWith(zelvik_list, f, view, '');
  if (!f.plan) f.plan = planOf(run);
  if (!f.plan.why) await fillView(view, f, f.plan);
  if (!f.plan.why && f.plan.whole) await feedWhole(run, f);
  return run;
}

// The updater's run made ready while the lists are still being read, for
// files whose plan is known: its view of GAME.DAT read beside them, and
// its core made meanwhile. Both are awaited by ready(), the lists and the
// standard input then given; a run that does not go on drops them.
function updaterAhead(f) {
  // (Only a spare of the updater's core as it is now.)
  const spare = spareUpdater && spareUpdater.factory === zelvik_update ? spareUpdater : null;
  spareUpdater = null;
  const view = spare ? Object.assign(spare.view, emptyView(f)) : emptyView(f);
  const filled = f.plan.why ? Promise.resolve() : fillView(view, f, f.plan, true);
  const made = spare ? spare.made.then((run) => sized(run, view)) : coreOn(zelvik_update, view);
  filled.catch(() => {});
  made.catch(() => {});
  return {
    ready: async (input) => {
      await filled;
      return withFiles(await made, f, input);
    },
    drop: () => Promise.allSettled([filled, made]),
  };
}

// Making a core takes the page's one thread some milliseconds, which an
// update would spend after the click, beside the reading of its lists. So
// the next update's core is made beforehand, once the page is idle, on a
// view that holds no file until the update gives it one.
function spareWhenIdle() {
  const make = () => {
    if (spareUpdater || !releases) return;
    const view = newView(0);
    const s = { view, factory: zelvik_update, made: coreOn(zelvik_update, view) };
    s.made.catch(() => { if (spareUpdater === s) spareUpdater = null; });
    spareUpdater = s;
  };
  if (window.requestIdleCallback) requestIdleCallback(make, { timeout: 1000 });
  else setTimeout(make, 100);
}

// A core made before its view had a file: GAME.DAT given its length.
function sized(run, view) {
  run.game.usedBytes = view.size;
  return run;
}

// The first core of a kind that a page makes costs some twenty
// milliseconds more than the next (the browser compiles its script and
// its WebAssembly then), and a core's first long run costs more again:
// the browser compiles a function of it in full only once it has run a
// while. The browser keeps both for the next core of the kind, but only
// while one of them is still there. So the updater's core is made once,
// idle, when the page has loaded, run on a GAME.DAT and a list of its own,
// made up in its memory (it sees no file of the player's), and kept: an
// update's own core then comes at once and runs at full speed.
async function warmUpdater() {
  try {
    const r = (await releaseTable())[0];
    const m = await zelvik_update({ noInitialRun: true, print: () => {}, printErr: () => {} });
    let s = 1;
    const lines = [];
    for (let k = 0; k < warmRecords; ++k) {
      s = (s * 1103515245 + 12345) >>> 0;
      lines.push((1 + s % (r.length - 1)).toString(16).toUpperCase().padStart(8, '0') + ': 00 01\r\n');
    }
    m.FS.writeFile(names.game, new Uint8Array(r.length));
    m.FS.writeFile(r.list, lines.join(''));
    try {
      m.callMain([]);
    } catch (e) { /* its exit */ }
    m.FS.unlink(names.game);
    m.FS.unlink(r.list);
    warmCore = m;
    spareWhenIdle();
  } catch (e) { /* made again, and reported, by an update */ }
}

// One program of the core on GAME.DAT through view, and the lists, its
// standard input given. The caller may ask the core for data before
// running main.
async function coreWith(factory, f, view, input) {
  return withFiles(await coreOn(factory, view), f, input);
}

// A program of the core on GAME.DAT through view, with no list yet and
// nothing on its standard input.
async function coreOn(factory, view) {
  const run = { at: 0, stdin: new Uint8Array(0), readAt: null, out: [], status: null, view, game: null };
  run.mod = await factory({
    noInitialRun: true,
    preRun: [(m) => {
      m.FS.init(() => {
                  if (run.readAt === null) run.readAt = run.out.length;
                  return run.at < run.stdin.length ? run.stdin[run.at++] : null;
                },
                (c) => { if (c !== null) run.out.push(c); },
                (c) => { if (c !== null) run.out.push(c); });
      m.FS.mkdir('/game');
      run.game = gameNode(m, view);
      m.FS.chdir('/game');
    }],
    onExit: (code) => { run.status = code; },
  });
  return run;
}

// The lists of f and the standard input given to the run of coreOn.
function withFiles(run, f, input) {
  run.stdin = new TextEncoder().encode(input || '');
  // The lists are only read: every run may own them.
  for (const [name, bytes] of Object.entries(f.listBytes)) run.mod.FS.writeFile('/game/' + name, bytes, { canOwn: true });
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
  return { out: text(run.out), status: run.status, writes: run.view.writes, view: run.view,
           readAt: run.readAt === null ? null : text(run.out.slice(0, run.readAt)).length };
}

const ask = (run, entry, arg) => JSON.parse(run.mod.ccall(entry, 'string', ['string'], [arg]));

// What the GAME.BAK in the folder is, by the library's rule, against
// GAME.DAT and the trailer of list (if it has one): its length, and its
// digest where that decides, read in parts. Beside a list whose trailer is
// damaged it is judged only with anyway, the player's go-ahead.
async function judgeBackup(f, list, anyway = false) {
  const bak = await f.backup.getFile();
  const run = await coreWith(zelvik_list, f, emptyView(f), '');
  const judged = (digest) => JSON.parse(run.mod.ccall('zelvik_backup', 'string',
                                                      ['string', 'string', 'number', 'string', 'number'],
                                                      [names.game, list || '', bak.size, digest, anyway ? 1 : 0]));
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
