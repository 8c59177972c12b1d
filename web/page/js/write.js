// Writing into the player's files: all of a write at once, when its
// writable is closed, or nothing; its progress; and leaving the page asks
// first while any write goes on.

import { progress } from './view.js';
import { bytesOf } from './words.js';

// The writes of GAME.BAK or GAME.DAT going on (the backup's copy and
// GAME.DAT's write may go on together, and a rename counts): while any is,
// leaving the page asks first.
let writing = 0;

export const writingNow = () => writing > 0;

// A run is over: no write of it goes on.
export function writesOver() {
  writing = 0;
}

window.addEventListener('beforeunload', (e) => {
  if (!writing) return;
  e.preventDefault();
  e.returnValue = '';
});

// Runs step (async) counted as a write going on.
export async function asWrite(step) {
  ++writing;
  try {
    return await step();
  } finally {
    --writing;
  }
}

// The length of a part of a file to write: a Blob, or bytes.
export const partSize = (part) => (part instanceof Blob ? part.size : part.byteLength);

// Whether the player's GAME.DAT is no longer the file f read (or is gone):
// in a folder, by its length and time now; a file chosen alone, by whether
// it can still be read (the browser refuses to read one that changed).
export async function changedSince(f) {
  try {
    if (!f.handle) return (await f.game.slice(0, 1).arrayBuffer()).byteLength !== Math.min(1, f.game.size);
    const now = await f.handle.getFile();
    return now.size !== f.game.size || now.lastModified !== f.game.lastModified;
  } catch (e) {
    return true;
  }
}

// The writes going on, each { what, done, total }: the progress bar
// shows them as one ("Writing GAME.BAK and GAME.DAT: ...").
const writesOn = new Set();

function showWrites() {
  const all = [...writesOn].sort((a, b) => (a.what < b.what ? -1 : 1));
  const done = all.reduce((n, x) => n + x.done, 0);
  const total = all.reduce((n, x) => n + x.total, 0);
  const label = 'Writing ' + all.map((x) => x.what).join(' and ');
  // Until a first part is written nothing can be counted: the browser
  // may be copying the file first.
  if (all.every((x) => x.done === 0)) progress.set(null, label);
  else progress.set(total ? done / total : 1, `${label}: ${bytesOf(done, total)}`);
}

// Writes into the file of handle (what: how the progress bar names it):
// the parts given (Blobs, or bytes; an array, or { total, parts } with
// parts an async iterator of them) one after the other, as the whole of
// it, or with none the writes given ({ at, bytes }) into the file as it
// is. The browser keeps the bytes aside until close(), which puts them in
// place at once; a failure before that, or a closed tab, leaves the file
// as it was. ready, when given, is asked before close() whether the bytes
// may go in place: when it says no, they are dropped and the result is
// false.
export async function writeFile(handle, blobs, writes, what, ready) {
  const total = !blobs ? writes.reduce((n, w) => n + w.bytes.length, 0)
                       : Array.isArray(blobs) ? blobs.reduce((n, b) => n + partSize(b), 0) : blobs.total;
  const mine = { what, done: 0, total };
  const step = (n) => {
    mine.done += n;
    showWrites();
  };
  writesOn.add(mine);
  showWrites();
  ++writing;
  let w = null;
  try {
    w = await handle.createWritable({ keepExistingData: !blobs });
    if (blobs) {
      for await (const b of Array.isArray(blobs) ? blobs : blobs.parts) {
        await w.write(b);
        step(partSize(b));
      }
    } else {
      for (const x of writes) {
        await w.write({ type: 'write', position: x.at, data: x.bytes });
        step(x.bytes.length);
      }
    }
    // Written, not yet in place: the bar shows what goes on meanwhile.
    writesOn.delete(mine);
    if (writesOn.size) showWrites();
    if (ready && !await ready()) {
      await dropWritable(w);
      return false;
    }
    await w.close();
  } catch (e) {
    if (w) await dropWritable(w);
    throw e;
  } finally {
    writesOn.delete(mine);
    --writing;
  }
  return true;
}

// A writable given up: the bytes written into it are dropped.
async function dropWritable(w) {
  try { await w.abort(); } catch (e) { /* already closed */ }
}
