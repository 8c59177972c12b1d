// GAME.DAT as a run of the core sees it: a file of the player's length
// whose bytes are those the lists name, read beforehand into one view, and
// the new GAME.DAT made from the player's file and what the run changed.
// (One part of the page's script: the build joins web/page/js/*.js into
// app.js, in the order web/CMakeLists.txt gives, all in one scope.)
//
// A view holds blocks: block k is the bytes [blocks[2k], blocks[2k + 1])
// of the file, kept at data[off[k]] on. It is one of two kinds:
//  - held (a file of at most inPlaceMax bytes): the blocks hold the whole
//    of every span a run reads and writes, those close together joined; a
//    write is recorded in writes, as the core wrote it, since such a file
//    may be written in place, span by span, as the console programs write;
//  - pieces (a longer file): the blocks hold only the pieces the lists'
//    positions lie in, so that what the page holds follows the list at any
//    density, never the file. A span's other bytes, which a run reads only
//    to write them back as they were, read as 0 and are never written: a
//    block a write changed is marked in dirty, and the new file is the
//    player's with the dirty blocks put over it. writes is null.
// In both, a read outside what the run may read finds nothing, as at the
// end of a file, so that a run that needed other bytes fails rather than
// see wrong ones.

const newView = (size) => ({ size, pieces: false, spans: new Float64Array(0), blocks: new Float64Array(0),
                             off: new Float64Array(0), data: new Uint8Array(0), dirty: null, changed: 0,
                             writes: [], gaps: null });

// A view of GAME.DAT with no bytes yet: enough for its length.
const emptyView = (f) => newView(f.game.size);

// What zelvik_spans names, its numbers taken out of the core.
function planOf(run) {
  const p = ask(run, 'zelvik_spans', names.game);
  if (p.why) return p;
  const pairs = (at, n) => new Float64Array(run.mod.HEAPU8.buffer, at, 2 * n).slice();
  return { spans: pairs(p.spans_at, p.spans), pieces: pairs(p.pieces_at, p.pieces), whole: p.whole };
}

// The first k of pairs (a Float64Array of [from, to) pairs, ascending)
// whose pair ends after pos; pairs.length / 2 when none does.
function pairAfter(pairs, pos) {
  let lo = 0, hi = pairs.length >> 1;
  while (lo < hi) {
    const mid = (lo + hi) >> 1;
    if (pairs[2 * mid + 1] <= pos) lo = mid + 1;
    else hi = mid;
  }
  return lo;
}

// Copies n bytes from one array to another: a loop for the few bytes of
// a piece, where a subarray would cost more than the copy.
function copyBytes(to, at, from, start, n) {
  if (n > 32) to.set(from.subarray(start, start + n), at);
  else for (let i = 0; i < n; ++i) to[at + i] = from[start + i];
}

// The file's node in the core's file system, whose reads and writes go to
// view. Returns the node.
function gameNode(m, view) {
  m.FS.writeFile('/game/' + names.game, new Uint8Array(0));
  const node = m.FS.lookupPath('/game/' + names.game).node;
  node.usedBytes = view.size;
  const ops = Object.assign({}, node.stream_ops);
  const heapBytes = (buffer, offset, length) => new Uint8Array(buffer.buffer, buffer.byteOffset + offset, length);
  ops.read = (stream, buffer, offset, length, position) => {
    if (position >= view.size) return 0;
    const out = heapBytes(buffer, offset, length);
    if (!view.pieces) {
      const k = pairAfter(view.blocks, position);
      if (2 * k === view.blocks.length || view.blocks[2 * k] > position) return 0;
      const n = Math.min(length, view.blocks[2 * k + 1] - position);
      copyBytes(out, 0, view.data, view.off[k] + position - view.blocks[2 * k], n);
      return n;
    }
    const s = pairAfter(view.spans, position);
    if (s === view.spans.length >> 1 || view.spans[2 * s] > position) return 0;
    const to = Math.min(position + length, view.spans[2 * s + 1]);
    out.fill(0, 0, to - position);
    for (let k = pairAfter(view.blocks, position); 2 * k < view.blocks.length && view.blocks[2 * k] < to; ++k) {
      const a = Math.max(view.blocks[2 * k], position);
      copyBytes(out, a - position, view.data, view.off[k] + a - view.blocks[2 * k], Math.min(view.blocks[2 * k + 1], to) - a);
    }
    return to - position;
  };
  ops.write = (stream, buffer, offset, length, position) => {
    const data = heapBytes(buffer, offset, length);
    if (!view.pieces) {
      const k = pairAfter(view.blocks, position);
      if (2 * k === view.blocks.length || view.blocks[2 * k] > position || position + length > view.blocks[2 * k + 1]) {
        throw new m.FS.ErrnoError(29);  // EIO
      }
      const into = view.data.subarray(view.off[k] + position - view.blocks[2 * k]).subarray(0, length);
      let changed = false;
      for (let i = 0; i < length && !changed; ++i) changed = into[i] !== data[i];
      view.writes.push({ at: position, bytes: data.slice(), changed });
      if (changed) ++view.changed;
      into.set(data);
      return length;
    }
    const s = pairAfter(view.spans, position);
    if (s === view.spans.length >> 1 || view.spans[2 * s] > position || position + length > view.spans[2 * s + 1]) {
      throw new m.FS.ErrnoError(29);  // EIO
    }
    const to = position + length;
    for (let k = pairAfter(view.blocks, position); 2 * k < view.blocks.length && view.blocks[2 * k] < to; ++k) {
      const a = Math.max(view.blocks[2 * k], position);
      const n = Math.min(view.blocks[2 * k + 1], to) - a;
      const at = view.off[k] + a - view.blocks[2 * k];
      let changed = false;
      for (let i = 0; i < n; ++i) {
        if (view.data[at + i] !== data[a - position + i]) {
          changed = true;
          view.data[at + i] = data[a - position + i];
        }
      }
      if (changed && !view.dirty[k]) {
        view.dirty[k] = 1;
        ++view.changed;
      }
    }
    return length;
  };
  node.stream_ops = ops;
  return node;
}

// The file between the blocks (groups: [from, to] pairs, in order), as
// slices of at most writePart bytes: gaps[k] those before block k, the
// last those after the last block. Slicing a file costs the browser a
// while for each slice, so it is done while the blocks are read, letting
// that read go on between a hundred slices and the next.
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

// Reads into view what plan (planOf) names. A long file: its pieces. A
// short one: its spans, those close together in one block; for a run that
// may write it (forWrite), view.gaps is also made when the blocks are few:
// the file between the blocks (sliceGaps), so that the new file is made of
// a few pieces, not of a slice for each write.
async function fillView(view, f, plan, forWrite) {
  const size = f.game.size;
  view.spans = plan.spans;
  if (size > inPlaceMax) {
    view.pieces = true;
    view.writes = null;
    await readBlocks(view, f, plan.pieces);
    view.dirty = new Uint8Array(view.blocks.length >> 1);
    return;
  }
  let groups = [];
  let cur = null;
  for (let k = 0; k < plan.spans.length; k += 2) {
    const [a, b] = [plan.spans[k], plan.spans[k + 1]];
    if (cur && a - cur[1] <= blockGap && b - cur[0] <= partMax) cur[1] = b;
    else groups.push(cur = [a, b]);
  }
  // A file of at most partMax bytes whose blocks hold most of it is read
  // whole, as one block: written whole, it is then those bytes alone,
  // which go to the browser at once.
  if (forWrite && size <= partMax && groups.reduce((n, [a, b]) => n + (b - a), 0) > size / 2) groups = [[0, size]];
  const pairs = Float64Array.from(groups.flat());
  if (forWrite && groups.length <= manySpans) {
    const gaps = sliceGaps(f.game, groups);
    gaps.catch(() => { /* awaited below */ });
    await readBlocks(view, f, pairs);
    view.gaps = await gaps;
    return;
  }
  await readBlocks(view, f, pairs);
}

// The blocks [from, to) of pairs read into view.
async function readBlocks(view, f, pairs) {
  const count = pairs.length >> 1;
  let total = 0;
  for (let k = 0; k < 2 * count; k += 2) total += pairs[k + 1] - pairs[k];
  // (Where the blocks are a million pieces of a byte, their offsets are
  // much of what the page holds.)
  const off = total < 2 ** 32 ? new Uint32Array(count) : new Float64Array(count);
  for (let k = 0, n = 0; k < count; ++k) {
    off[k] = n;
    n += pairs[2 * k + 1] - pairs[2 * k];
  }
  Object.assign(view, { blocks: pairs, off, data: new Uint8Array(total) });
  const at = (k) => pairs[2 * k];
  const end = (k) => pairs[2 * k + 1];
  const shorter = () => new DOMException('GAME.DAT is shorter than it was', 'NotReadableError');
  // Many blocks spread over the file are read in one pass through it,
  // each picked out of the parts it lies in: a read of a slice costs
  // about as much as streaming half a MiB. The pass is made by streams
  // side by side, each over a run of the blocks, in parts that together
  // are partMax bytes: the browser streams one file at some 800 MB/s,
  // and several at many times that.
  if (count > f.game.size / streamPer) {
    const per = Math.ceil(count / streams);
    const runs = [];
    for (let k = 0; k < count; k += per) runs.push([k, Math.min(count, k + per)]);
    const size = partMax / streams;
    const length = runs.reduce((n, [a, b]) => n + streamed(view, a, b, size).length, 0);
    let read = 0;
    const shown = (n) => {
      read += n;
      // (A backup being written meanwhile shows its own progress.)
      if (f.game.size > partMax && !writing) progress.set(read / length, `Reading GAME.DAT: ${bytesOf(read, length)}`);
    };
    if (!(await Promise.all(runs.map(([a, b]) => pickOut(f.game, view, a, b, size, shown)))).every(Boolean)) {
      throw shorter();
    }
    return;
  }
  // Else a batch at a time, one read of a Blob made of their slices (each
  // read being a round trip), a batch of at most partMax bytes.
  let done = 0;
  const read = async (from, to) => {
    const slices = [];
    for (let k = from; k < to; ++k) slices.push(f.game.slice(at(k), end(k)));
    const bytes = new Uint8Array(await new Blob(slices).arrayBuffer());
    const n = off[to - 1] + end(to - 1) - at(to - 1) - off[from];
    // A slice past the end of a file that shrank is cut short.
    if (bytes.length !== n) throw shorter();
    view.data.set(bytes, off[from]);
    done += n;
    if (total > partMax && !writing) progress.set(done / total, `Reading GAME.DAT: ${bytesOf(done, total)}`);
  };
  for (let from = 0, k = 0; k <= count; ++k) {
    if (k > from && (k === count || end(k) - at(k) + off[k] - off[from] > partMax)) {
      await read(from, k);
      from = k;
    }
  }
}

// The stretch of the file that pickOut streams for blocks [a, b) of view:
// from the multiple of size before the first (so that every part of every
// stream starts at a multiple of size) to the end of the last.
function streamed(view, a, b, size) {
  const start = view.blocks[2 * a] - view.blocks[2 * a] % size;
  return { start, length: view.blocks[2 * b - 1] - start };
}

// Fills blocks [a, b) of view from one stream over the stretch streamed()
// gives, in parts of size bytes; shown(n) is told of every part. False
// when the file ended before the last.
async function pickOut(file, view, a, b, size, shown) {
  const { start, length } = streamed(view, a, b, size);
  const next = partsOf(file.slice(start, start + length), size);
  const { blocks, off, data } = view;
  let k = a;
  for (let pos = start, part; k < b && (part = await next()) !== null; pos += part.length) {
    const stop = pos + part.length;
    for (let j = k; j < b && blocks[2 * j] < stop; ++j) {
      const from = Math.max(blocks[2 * j], pos);
      const to = Math.min(blocks[2 * j + 1], stop);
      copyBytes(data, off[j] + from - blocks[2 * j], part, from - pos, to - from);
      if (to === blocks[2 * j + 1]) k = j + 1;
    }
    shown(part.length);
  }
  return k === b;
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

// Whether a run changed a byte of GAME.DAT.
const viewChanged = (view) => view.changed > 0;

// GAME.DAT as a run on a pieces view left it, as the parts to write one
// after the other: where the dirty blocks are few and short, Blobs of parts of the
// player's file and the blocks' bytes, each of about writePart bytes,
// which the browser copies itself; else the file streamed in parts of
// half partMax with the dirty blocks put over each, the next part read
// while one is written (a slice of the file for each of many blocks costs
// more than the stream: 2,000 slices of a 1 GiB file took 2 s to write,
// 20,000 took 8 s, 100,000 took 52 s, the stream 4 s).
// An async iterator; total is its length. A file that turns out shorter
// than it was fails the stream.
function piecesGame(file, view) {
  const dirty = [];
  for (let k = 0; k < view.dirty.length; ++k) if (view.dirty[k]) dirty.push(k);
  const bytesOfBlock = (k) => view.data.subarray(view.off[k], view.off[k] + view.blocks[2 * k + 1] - view.blocks[2 * k]);
  // (Bytes of the page's own past partMax in one Blob the browser may
  // refuse to read.)
  const held = dirty.reduce((n, k) => n + view.blocks[2 * k + 1] - view.blocks[2 * k], 0);
  if (dirty.length <= file.size / streamPer && held <= partMax) {
    const writes = dirty.map((k) => ({ at: view.blocks[2 * k], bytes: bytesOfBlock(k) }));
    const blobs = newGame(file, writes);
    return { total: file.size, parts: (async function* () { yield* blobs; })() };
  }
  const parts = (async function* () {
    const size = partMax / 2;
    const next = partsOf(file, size);
    let j = 0;
    let pos = 0;
    // Each part copied out of the reader's buffer into one of this pass's
    // own, so that the next is read into that buffer while this one is
    // written (a part is asked for once the one before is written), and
    // no part is left for the garbage collector to find.
    const own = new Uint8Array(size);
    let ahead = next();
    for (let part; (part = await ahead) !== null; pos += part.length) {
      own.set(part);
      part = own.subarray(0, part.length);
      ahead = next();
      ahead.catch(() => { /* awaited next time round */ });
      const stop = pos + part.length;
      for (; j < dirty.length && view.blocks[2 * dirty[j]] < stop; ++j) {
        const k = dirty[j];
        const from = Math.max(view.blocks[2 * k], pos);
        const to = Math.min(view.blocks[2 * k + 1], stop);
        copyBytes(part, from - pos, view.data, view.off[k] + from - view.blocks[2 * k], to - from);
        if (view.blocks[2 * k + 1] > stop) break;  // it goes on into the next part
      }
      yield part;
    }
    if (pos !== file.size) throw new DOMException('GAME.DAT is shorter than it was', 'NotReadableError');
  })();
  return { total: file.size, parts };
}
