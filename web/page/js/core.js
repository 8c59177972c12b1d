// The bridge to the WebAssembly core: the release table, the file names
// and the answers it gives as data, and the GAME.DAT a run sees (only the
// bytes the lists name, read beforehand; its writes recorded).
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
// writes those, as the core wrote them. Returns the file's node.
function gameNode(m, view) {
  m.FS.writeFile('/game/' + names.game, new Uint8Array(0));
  const node = m.FS.lookupPath('/game/' + names.game).node;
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
  return node;
}

// A view of GAME.DAT with no bytes yet: enough for its length.
const emptyView = (f) => ({ size: f.game.size, blocks: [], writes: [] });

// The file between the blocks (groups: [from, to], in order), as slices
// of at most writePart bytes: gaps[k] those before block k, the last those
// after the last block. Slicing a file costs the browser a while for
// each slice, so it is done while the blocks are read, letting that read
// go on between a hundred slices and the next.
async function sliceGaps(file, groups) {
  const gaps = [];
  let n = 0;
  let at = 0;
  for (const to of [...groups.map(([a]) => a), file.size]) {
    const gap = [];
    for (; at < to; at = Math.min(to, at + writePart)) {
      gap.push(file.slice(at, Math.min(to, at + writePart)));
      if (++n % 100 === 0) await new Promise((r) => setTimeout(r, 0));
    }
    gaps.push(gap);
    const g = groups[gaps.length - 1];
    if (g) at = g[1];
  }
  return gaps;
}

// Reads into view what plan (zelvik_spans) names: its spans, those close
// together in one block. For a run that may write GAME.DAT whole
// (forWrite), view.gaps is also made: the file between the blocks
// (sliceGaps), so that the new file is made of a few pieces, not of a
// slice for each write. Always for a long file; for a short one only
// when the blocks are few (then so are the gaps, and their slices cost
// next to nothing).
async function fillView(view, f, plan, forWrite) {
  let groups = [];
  let cur = null;
  for (const [a, b] of plan.spans) {
    if (cur && a - cur[1] <= blockGap && b - cur[0] <= partMax) cur[1] = b;
    else groups.push(cur = [a, b]);
  }
  // A file of at most partMax bytes whose blocks hold most of it is read
  // whole, as one block: written whole, it is then those bytes alone,
  // which go to the browser at once.
  const size = f.game.size;
  if (forWrite && size <= partMax && groups.reduce((n, [a, b]) => n + (b - a), 0) > size / 2) groups = [[0, size]];
  if (forWrite && (size > inPlaceMax || groups.length <= manySpans)) {
    const gaps = sliceGaps(f.game, groups);
    gaps.catch(() => { /* awaited below */ });
    await readBlocks(view, f, groups);
    view.gaps = await gaps;
    return;
  }
  await readBlocks(view, f, groups);
}

async function readBlocks(view, f, groups) {
  const total = groups.reduce((n, [a, b]) => n + (b - a), 0);
  let done = 0;
  const shorter = () => new DOMException('GAME.DAT is shorter than it was', 'NotReadableError');
  // Many blocks spread over the file are read in one pass through it,
  // each picked out of the parts it lies in: a read of a slice costs
  // about as much as streaming half a MiB. The pass is made by streams
  // side by side, each over a run of the blocks, in parts that together
  // are partMax bytes: the browser streams one file at some 800 MB/s,
  // and several at many times that.
  if (groups.length > f.game.size / streamPer) {
    const blocks = groups.map(([a, b]) => ({ at: a, bytes: new Uint8Array(b - a) }));
    const per = Math.ceil(blocks.length / streams);
    const spans = [];
    for (let i = 0; i < blocks.length; i += per) spans.push(blocks.slice(i, i + per));
    const size = partMax / streams;
    const length = spans.reduce((n, s) => n + streamed(s, size).length, 0);
    let read = 0;
    const shown = (n) => {
      read += n;
      // (A backup being written meanwhile shows its own progress.)
      if (f.game.size > partMax && !writing) progress.set(read / length, `Reading GAME.DAT: ${bytesOf(read, length)}`);
    };
    if (!(await Promise.all(spans.map((s) => pickOut(f.game, s, size, shown)))).every(Boolean)) {
      throw shorter();
    }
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
    if (total > partMax && !writing) progress.set(done / total, `Reading GAME.DAT: ${bytesOf(done, total)}`);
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

// The stretch of the file that pickOut streams for blocks: from the
// multiple of size before the first (so that every part of every stream
// starts at a multiple of size) to the end of the last.
function streamed(blocks, size) {
  const start = blocks[0].at - blocks[0].at % size;
  const last = blocks[blocks.length - 1];
  return { start, length: last.at + last.bytes.length - start };
}

// Fills blocks (in order, close together) from one stream over the
// stretch streamed() gives, in parts of size bytes; shown(n) is told of
// every part. False when the file ended before the last.
async function pickOut(file, blocks, size, shown) {
  const { start, length } = streamed(blocks, size);
  const next = partsOf(file.slice(start, start + length), size);
  let k = 0;
  for (let pos = start, part; k < blocks.length && (part = await next()) !== null; pos += part.length) {
    const end = pos + part.length;
    for (let j = k; j < blocks.length && blocks[j].at < end; ++j) {
      const b = blocks[j];
      const from = Math.max(b.at, pos);
      const to = Math.min(b.at + b.bytes.length, end);
      b.bytes.set(part.subarray(from - pos, to - pos), from - b.at);
      if (to === b.at + b.bytes.length) k = j + 1;
    }
    shown(part.length);
  }
  return k === blocks.length;
}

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

// The parts of a file in order, each of at most size bytes (partMax
// unless given) and valid until the next is asked for; null after the
// last. Read into one buffer again and again where the browser can (a
// BYOB reader), so that no part is left for the garbage collector to
// find: the chunks of the stream's own reader are, and a pass over a
// 256 MiB file with them peaked 300 MiB higher. In this browser, on a
// machine of two cores, one such read now and then never ends. A read
// that has not ended after readStall ms is given up: the part is read
// again from its start, and the rest of the file, by the stream's own
// reader, whose reads were not seen to stall.
function partsOf(file, size = partMax) {
  let reader = null;
  try {
    reader = file.stream().getReader({ mode: 'byob' });
  } catch (e) { /* not in this browser */ }
  let pos = 0;  // where the next part starts
  let chunks = null;
  let chunk = null;
  let at = 0;
  const fromChunks = async () => {
    if (!chunks) chunks = file.slice(pos).stream().getReader();
    while (!chunk || at === chunk.length) {
      const { value, done } = await chunks.read();
      if (done) return null;
      chunk = value;
      at = 0;
    }
    const part = chunk.subarray(at, Math.min(chunk.length, at + size));
    at += part.length;
    pos += part.length;
    return part;
  };
  let buf = new ArrayBuffer(size);
  let ended = false;
  return async () => {
    if (!reader) return fromChunks();
    let filled = 0;
    while (!ended && filled < size) {
      const read = reader.read(new Uint8Array(buf, filled, size - filled));
      let timer;
      const stalled = new Promise((resolve) => { timer = setTimeout(resolve, readStall, null); });
      const r = await Promise.race([read, stalled]);
      clearTimeout(timer);
      if (!r) {
        // The buffer went with the read, and the bytes of this part in it.
        read.catch(() => {});
        reader.cancel().catch(() => {});
        reader = null;
        return fromChunks();
      }
      if (r.done) ended = true;
      if (r.value) {
        buf = r.value.buffer;
        filled += r.value.byteLength;
      }
    }
    pos += filled;
    return filled ? new Uint8Array(buf, 0, filled) : null;
  };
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
  if (!f.plan) f.plan = ask(run, 'zelvik_spans', names.game);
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
    const view = { size: 0, blocks: [], writes: [] };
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
