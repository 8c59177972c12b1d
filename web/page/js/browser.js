// What this browser needs worked around, in one place, with the figures
// each is tuned by: the page's one reader of a file in parts (partsOf),
// and what reads through it (blocks picked out of one pass over a file, a
// long list by streams side by side); the file between a run's blocks
// sliced while they are read; the updater's core warmed once and a spare
// made while the page is idle; and the lists read from the click on. None
// of it is anything the programs do: it is how the browser reads, slices
// and compiles.

// A whole file is read and hashed in parts of this size: the page never
// holds more of it at once (a long GAME.DAT written whole from its parts
// is read in halves of it, two held at once), and the progress bar moves.
// A file is written from a Blob in larger parts, which the browser reads
// itself.
export const partMax = 8 << 20;
export const writePart = 32 << 20;
// The bytes a run may read of a GAME.DAT of at most inPlaceMax bytes are
// read beforehand in blocks: spans closer than this are read as one block,
// of at most partMax bytes.
export const blockGap = 65536;
// Blocks closer together than this on average are read in one pass, by
// this many streams side by side.
export const streamPer = 512 << 10;
export const streams = 4;
// A read into the page's own buffer that has not ended after this many
// ms is given up, and the file read another way: a part takes some
// milliseconds.
const readStall = 2000;
// A list this long or longer is read by as many streams.
const listStreamed = 4 << 20;
// More spans than this are written as one write of the whole file.
export const manySpans = 64;
// For an in-place write the browser first copies the whole file; past
// this length GAME.DAT is written whole instead, from parts of itself
// with the changes put over them, in one pass; and a run's view of it
// holds only the pieces the lists' positions lie in (gamedat.js).
export const inPlaceMax = 32 << 20;
// The records of the list the updater's core is warmed on.
const warmRecords = 20000;

// The parts of a file (or Blob) in order, each of at most size bytes and
// valid until the next is asked for; null after the last. Read into one
// buffer again and again where the browser can (a BYOB reader), so that no
// part is left for the garbage collector to find: the chunks of the
// stream's own reader are, and a pass over a 256 MiB file with them peaked
// 300 MiB higher. In this browser, on a machine of two cores, one such
// read now and then never ends. A read that has not ended after readStall
// ms is given up: the part is read again from its start, and the rest of
// the file, by the stream's own reader, whose reads were not seen to stall.
export function partsOf(file, size = partMax) {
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

// Copies n bytes from one array to another: a loop for the few bytes of
// a piece, where a subarray would cost more than the copy.
export function copyBytes(to, at, from, start, n) {
  if (n > 32) to.set(from.subarray(start, start + n), at);
  else for (let i = 0; i < n; ++i) to[at + i] = from[start + i];
}

// Reads the blocks of a file that pairs names (a Float64Array of [from,
// to) pairs, ascending), block k into data at off[k] on. shown(done,
// total) is told of the bytes read so far in a long read. False when the
// file ended before the last block did.
//
// Many blocks spread over the file are read in one pass through it
// (streamBlocks): a read of a slice costs about as much as streaming half
// a MiB. Else a batch at a time, one read of a Blob made of their slices
// (each read being a round trip), a batch of at most partMax bytes.
export async function readBlocks(file, pairs, data, off, shown) {
  const count = pairs.length >> 1;
  if (count > file.size / streamPer) return streamBlocks(file, pairs, data, off, file.size > partMax ? shown : null);
  const at = (k) => pairs[2 * k];
  const end = (k) => pairs[2 * k + 1];
  const total = count ? off[count - 1] + end(count - 1) - at(count - 1) : 0;
  let done = 0;
  for (let from = 0, k = 0; k <= count; ++k) {
    if (k > from && (k === count || end(k) - at(k) + off[k] - off[from] > partMax)) {
      const slices = [];
      for (let j = from; j < k; ++j) slices.push(file.slice(at(j), end(j)));
      const bytes = new Uint8Array(await new Blob(slices).arrayBuffer());
      const n = off[k - 1] + end(k - 1) - at(k - 1) - off[from];
      // A slice past the end of a file that shrank is cut short.
      if (bytes.length !== n) return false;
      data.set(bytes, off[from]);
      done += n;
      if (total > partMax) shown(done, total);
      from = k;
    }
  }
  return true;
}

// The pass of readBlocks, made by streams side by side, each over a run of
// the blocks, in parts that together are partMax bytes: the browser
// streams one file at some 800 MB/s, and several at many times that.
// shown, when given, is told of every part.
async function streamBlocks(file, pairs, data, off, shown) {
  const count = pairs.length >> 1;
  const per = Math.ceil(count / streams);
  const runs = [];
  for (let k = 0; k < count; k += per) runs.push([k, Math.min(count, k + per)]);
  const size = partMax / streams;
  const length = runs.reduce((n, [a, b]) => n + stretch(pairs, a, b, size).length, 0);
  let read = 0;
  const step = (n) => {
    read += n;
    if (shown) shown(read, length);
  };
  return (await Promise.all(runs.map(([a, b]) => pickOut(file, pairs, data, off, a, b, size, step)))).every(Boolean);
}

// The stretch of the file that pickOut streams for blocks [a, b): from the
// multiple of size before the first (so that every part of every stream
// starts at a multiple of size) to the end of the last.
function stretch(pairs, a, b, size) {
  const start = pairs[2 * a] - pairs[2 * a] % size;
  return { start, length: pairs[2 * b - 1] - start };
}

// Fills blocks [a, b) from one stream over their stretch, in parts of size
// bytes; step(n) is told of every part. False when the file ended before
// the last.
async function pickOut(file, pairs, data, off, a, b, size, step) {
  const { start, length } = stretch(pairs, a, b, size);
  const next = partsOf(file.slice(start, start + length), size);
  let k = a;
  for (let pos = start, part; k < b && (part = await next()) !== null; pos += part.length) {
    const stop = pos + part.length;
    for (let j = k; j < b && pairs[2 * j] < stop; ++j) {
      const from = Math.max(pairs[2 * j], pos);
      const to = Math.min(pairs[2 * j + 1], stop);
      copyBytes(data, off[j] + from - pairs[2 * j], part, from - pos, to - from);
      if (to === pairs[2 * j + 1]) k = j + 1;
    }
    step(part.length);
  }
  return k === b;
}

// A list's bytes. A long one is read by streams side by side, each over a
// stretch of it (the pass of readBlocks, its blocks the stretches). A list
// that cannot be read whole fails, as one read of it does.
export async function listBytes(file) {
  if (file.size < listStreamed) return new Uint8Array(await file.arrayBuffer());
  const size = partMax / streams;
  const per = Math.ceil(file.size / streams / size) * size;
  const pairs = [];
  for (let a = 0; a < file.size; a += per) pairs.push(a, Math.min(file.size, a + per));
  const out = new Uint8Array(file.size);
  const off = Float64Array.from(pairs.filter((_, i) => i % 2 === 0));
  if (!(await streamBlocks(file, Float64Array.from(pairs), out, off, null))) {
    throw new DOMException(`${file.name} is not as long as it was`, 'NotReadableError');
  }
  return out;
}

// The lists the folder held when it was last listed (handles, by name),
// read from the click on, while the folder is listed again: the reading,
// which takes most of a long list's update, need not wait for the
// listing. Each resolves to the file as it is now and its bytes.
export function listsAhead(handles) {
  const ahead = {};
  for (const [name, handle] of Object.entries(handles || {})) {
    ahead[name] = handle.getFile().then((file) => {
      const bytes = listBytes(file);
      bytes.catch(() => { /* read again, or reported, by readBytes */ });
      return { file, bytes };
    });
    ahead[name].catch(() => { /* gone: read as the folder has it now */ });
  }
  return ahead;
}

// The file between the blocks (groups: [from, to] pairs, in order), as
// slices of at most writePart bytes: gaps[k] those before block k, the
// last those after the last block. Slicing a file costs the browser a
// while for each slice, so it is done while the blocks are read, letting
// that read go on between a hundred slices and the next.
export async function sliceGaps(file, groups) {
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

// The first core of a kind that a page makes costs some twenty
// milliseconds more than the next (the browser compiles its script and
// its WebAssembly then), and a core's first long run costs more again:
// the browser compiles a function of it in full only once it has run a
// while. The browser keeps both for the next core of the kind, but only
// while one of them is still there. So the updater's core (of factory) is
// made once, run on a GAME.DAT (named game) of the length of release r and
// a list of its own, made up in its memory (it sees no file of the
// player's), and kept: an update's own core then comes at once and runs at
// full speed.
let warmed = null;

export async function warmUpdater(factory, r, game) {
  const m = await factory({ noInitialRun: true, print: () => {}, printErr: () => {} });
  let s = 1;
  const lines = [];
  for (let k = 0; k < warmRecords; ++k) {
    s = (s * 1103515245 + 12345) >>> 0;
    lines.push((1 + s % (r.length - 1)).toString(16).toUpperCase().padStart(8, '0') + ': 00 01\r\n');
  }
  m.FS.writeFile(game, new Uint8Array(r.length));
  m.FS.writeFile(r.list, lines.join(''));
  try {
    m.callMain([]);
  } catch (e) { /* its exit */ }
  m.FS.unlink(game);
  m.FS.unlink(r.list);
  warmed = m;
}

// Making a core takes the page's one thread some milliseconds, which an
// update would spend after the click, beside the reading of its lists. So
// the next update's core is made beforehand, once the page is idle, by
// make(): { view, factory, made }, a core on a view that holds no file
// until the update gives it one; or null, when none can be made yet.
let spare = null;

export function spareWhenIdle(make) {
  const go = () => {
    if (spare) return;
    const s = make();
    if (!s) return;
    s.made.catch(() => { if (spare === s) spare = null; });
    spare = s;
  };
  if (window.requestIdleCallback) requestIdleCallback(go, { timeout: 1000 });
  else setTimeout(go, 100);
}

// The spare, taken: only one of the core factory makes now; null if none.
export function takeSpare(factory) {
  const s = spare && spare.factory === factory ? spare : null;
  spare = null;
  return s;
}
