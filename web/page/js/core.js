// The bridge to the WebAssembly core: its runs, each on the GAME.DAT of
// gamedat.js, and the answers it gives as data.

import { partMax, partsOf, spareWhenIdle, takeSpare, warmUpdater } from './browser.js';
import { emptyView, fillView, gameNode, newView } from './gamedat.js';
import { knownReleases, names, releaseTable } from './table.js';
import { progress } from './view.js';
import { bytesOf } from './words.js';

export const ask = (run, entry, arg) => JSON.parse(run.mod.ccall(entry, 'string', ['string'], [arg]));

// What zelvik_spans names, its numbers taken out of the core.
function planOf(run) {
  const p = ask(run, 'zelvik_spans', names().game);
  if (p.why) return p;
  const pairs = (at, n) => new Float64Array(run.mod.HEAPU8.buffer, at, 2 * n).slice();
  return { spans: pairs(p.spans_at, p.spans), pieces: pairs(p.pieces_at, p.pieces), whole: p.whole };
}

// A made list's trailer makes a check and an undo compare all of GAME.DAT,
// with the list's values put over it, with the trailer's digests. The
// core sees only the bytes the lists name, so the page feeds it the whole
// file beforehand in parts: the core hashes each with the values of every
// such list put over it, and the check or undo of this run takes the
// digests from there.
async function feedWhole(run, f) {
  const m = run.mod;
  const at = m.ccall('zelvik_whole_begin', 'number', ['string', 'number'], [names().game, partMax]);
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
export async function listCore(f) {
  const view = emptyView(f);
  const run = await coreWith(zelvik_list, f, view, '');
  if (!f.plan) f.plan = planOf(run);
  if (!f.plan.why) await fillView(view, f, f.plan);
  if (!f.plan.why && f.plan.whole) await feedWhole(run, f);
  return run;
}

// The updater's run made ready while the lists are still being read, for
// files whose plan is known: its view of GAME.DAT read beside them, and
// its core made meanwhile (or the spare made while the page was idle,
// given the file's length). Both are awaited by ready(), the lists and the
// standard input then given; a run that does not go on drops them.
export function updaterAhead(f) {
  const spare = takeSpare(zelvik_update);
  const view = spare ? Object.assign(spare.view, emptyView(f)) : emptyView(f);
  const filled = f.plan.why ? Promise.resolve() : fillView(view, f, f.plan, true);
  const made = spare ? spare.made.then((run) => {
    run.game.usedBytes = view.size;
    return run;
  }) : coreOn(zelvik_update, view);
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

// The next update's core made while the page is idle, once the release
// table is known.
export function spareUpdater() {
  spareWhenIdle(() => {
    if (!knownReleases()) return null;
    const view = newView(0);
    return { view, factory: zelvik_update, made: coreOn(zelvik_update, view) };
  });
}

// The updater's core warmed once the page has loaded, then a spare made.
export async function warmCores() {
  try {
    await warmUpdater(zelvik_update, (await releaseTable())[0], names().game);
    spareUpdater();
  } catch (e) { /* made again, and reported, by an update */ }
}

// One program of the core on GAME.DAT through view, and the lists, its
// standard input given. The caller may ask the core for data before
// running main.
export async function coreWith(factory, f, view, input) {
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
export function runMain(run, args) {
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
