// The new GAME.DAT a run made, as the parts to write one after the other
// (or to download as one Blob): the player's file with what the run
// changed put over it. Made one way, by packing its pieces in order
// (packed), whether the pieces are the file around a run's writes, the
// file between a view's blocks and the blocks, or the file alone (a copy);
// a long file with many changes streamed instead.

import { copyBytes, partMax, partsOf, streamPer, writePart } from './browser.js';
import { progress } from './view.js';
import { bytesOf } from './words.js';
import { partSize } from './write.js';

// The pieces given, in order, as Blobs of about writePart bytes (nothing
// is copied until one is read). A piece is a Blob, bytes, or { file, from,
// to }, a stretch of file, which is sliced so that it fills each Blob to
// writePart. A Blob that would hold one piece of bytes alone is those
// bytes: the browser takes them at once, where it would read a Blob made
// of them again.
function packed(pieces) {
  const blobs = [];
  let group = [];
  let size = 0;
  const part = () => (group.length === 1 && !(group[0] instanceof Blob) ? group[0] : new Blob(group));
  const put = (piece, n) => {
    group.push(piece);
    size += n;
    if (size < writePart) return;
    blobs.push(part());
    group = [];
    size = 0;
  };
  for (const p of pieces) {
    if (p.file) {
      for (let a = p.from, n; a < p.to; a += n) {
        n = Math.min(p.to - a, writePart - size);
        put(p.file.slice(a, a + n), n);
      }
    } else {
      put(p, partSize(p));
    }
  }
  if (group.length) blobs.push(part());
  return blobs;
}

// GAME.DAT as the run left it: the player's file with the run's writes
// ({ at, bytes }, in order) over it; with none, a copy of the file.
export function newGame(file, writes) {
  const pieces = [];
  let at = 0;
  for (const w of writes) {
    pieces.push({ file, from: at, to: w.at }, w.bytes);
    at = w.at + w.bytes.length;
  }
  pieces.push({ file, from: at, to: file.size });
  return packed(pieces);
}

// The same from a held view a run wrote into, when its gaps were sliced
// beforehand (sliceGaps): the file between the blocks, and the blocks'
// bytes, which hold the run's writes. null where the blocks and gaps do
// not make up the file end to end.
export function viewGame(view) {
  if (!view || !view.gaps || 2 * view.gaps.length !== view.blocks.length + 2) return null;
  const pieces = [];
  let at = 0;
  for (let k = 0; k < view.gaps.length; ++k) {
    for (const slice of view.gaps[k]) {
      pieces.push(slice);
      at += slice.size;
    }
    if (2 * k === view.blocks.length) break;
    if (view.blocks[2 * k] !== at) return null;
    const n = view.blocks[2 * k + 1] - view.blocks[2 * k];
    pieces.push(view.data.subarray(view.off[k], view.off[k] + n));
    at += n;
  }
  return at === view.size ? packed(pieces) : null;
}

// GAME.DAT as a run on a pieces view left it: where the dirty blocks are
// few and short, newGame's Blobs of parts of the player's file and the
// blocks' bytes, which the browser copies itself; else the file streamed
// in parts of half partMax with the dirty blocks put over each, the next
// part read while one is written (a slice of the file for each of many
// blocks costs more than the stream: 2,000 slices of a 1 GiB file took 2 s
// to write, 20,000 took 8 s, 100,000 took 52 s, the stream 4 s).
// { total, parts }: parts an async iterator, total its length. A file that
// turns out shorter than it was fails the stream.
export function piecesGame(file, view) {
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

// One Blob of the parts of piecesGame, made as they come: the page holds
// one part at a time (the browser keeps the Blob's bytes).
export async function blobOf({ parts, total }) {
  let blob = new Blob([]);
  for await (const part of parts) {
    blob = new Blob([blob, part]);
    if (total > partMax) progress.set(blob.size / total, `Making the new GAME.DAT: ${bytesOf(blob.size, total)}`);
  }
  return blob;
}
