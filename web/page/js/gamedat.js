// GAME.DAT as a run of the core sees it: a file of the player's length
// whose bytes are those the lists name, read beforehand into one view.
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
//    player's with the dirty blocks put over it (newgame.js). writes is
//    null.
// In both, a read outside what the run may read finds nothing, as at the
// end of a file, so that a run that needed other bytes fails rather than
// see wrong ones.

import { blockGap, copyBytes, inPlaceMax, manySpans, partMax, readBlocks, sliceGaps } from './browser.js';
import { names } from './table.js';
import { progress } from './view.js';
import { bytesOf } from './words.js';
import { writingNow } from './write.js';

export const newView = (size) => ({ size, pieces: false, spans: new Float64Array(0), blocks: new Float64Array(0),
                             off: new Float64Array(0), data: new Uint8Array(0), dirty: null, changed: 0,
                             writes: [], gaps: null });

// A view of GAME.DAT with no bytes yet: enough for its length.
export const emptyView = (f) => newView(f.game.size);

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

// The file's node in the core's file system, whose reads and writes go to
// view. Returns the node.
export function gameNode(m, view) {
  m.FS.writeFile('/game/' + names().game, new Uint8Array(0));
  const node = m.FS.lookupPath('/game/' + names().game).node;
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

// Reads into view what plan (from zelvik_spans) names. A long file: its pieces. A
// short one: its spans, those close together in one block; for a run that
// may write it (forWrite), view.gaps is also made when the blocks are few:
// the file between the blocks (sliceGaps), so that the new file is made of
// a few pieces, not of a slice for each write.
export async function fillView(view, f, plan, forWrite) {
  const size = f.game.size;
  view.spans = plan.spans;
  if (size > inPlaceMax) {
    view.pieces = true;
    view.writes = null;
    await readInto(view, f, plan.pieces);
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
    await readInto(view, f, pairs);
    view.gaps = await gaps;
    return;
  }
  await readInto(view, f, pairs);
}

// The blocks [from, to) of pairs read into view, its offsets and data
// made for them; a long read shows its progress, unless a write going on
// meanwhile shows its own.
async function readInto(view, f, pairs) {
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
  const shown = (done, of) => {
    if (!writingNow()) progress.set(done / of, `Reading GAME.DAT: ${bytesOf(done, of)}`);
  };
  if (!(await readBlocks(f.game, pairs, view.data, off, shown))) {
    throw new DOMException('GAME.DAT is shorter than it was', 'NotReadableError');
  }
}

// Whether a run changed a byte of GAME.DAT.
export const viewChanged = (view) => view.changed > 0;
