// The player's files: found in the folder by the names the programs open,
// or as chosen, and read afresh for every run.

import { listBytes, listsAhead } from './browser.js';
import { knownReleases, names } from './table.js';
import { progress } from './view.js';

// The names the console programs open in the game's folder: game.dat and
// changes.<code>. Windows finds them in any case, and so does the page;
// where two names differ only in case, the lower-case one is the one the
// programs open on every system.
function byName(entries, wanted, notes) {
  const same = entries.filter(([n]) => n.toLowerCase() === wanted);
  if (same.length <= 1) return same[0] || null;
  const all = same.map(([n]) => n).join(', ');
  const exact = same.find(([n]) => n === wanted);
  if (exact) {
    notes.push(`(this folder holds ${all}: the page uses ${wanted}, as zelvik-update and zelvik-list do)\n`);
    return exact;
  }
  notes.push(`(this folder holds ${all}, which differ only in case, and no ${wanted}: the page does not ` +
             `guess which one is meant; keep one of them)\n`);
  return null;
}

export async function readFolder(s) {
  const entries = [];
  for await (const [name, entry] of s.dir.entries()) if (entry.kind === 'file') entries.push([name, entry]);
  const notes = [];
  const f = { notes, lists: {}, near: {}, backup: null, game: null };
  const g = byName(entries, names().game, notes);
  const bak = entries.find(([n]) => n.toLowerCase() === names().backup.toLowerCase());
  f.backup = bak ? bak[1] : null;
  // What a backup cut short left: never a backup, whatever it holds.
  const tmp = entries.find(([n]) => n.toLowerCase() === names().temp.toLowerCase());
  f.temp = tmp ? tmp[0] : null;
  s.listHandles = {};
  for (const r of knownReleases()) {
    const l = byName(entries, r.list, notes);
    if (l) {
      f.lists[r.list] = await l[1].getFile();
      s.listHandles[r.list] = l[1];
    }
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
// changed since: names, lengths and times. meanwhile(f), when given, is
// called once that is known and the reads have begun, for work that
// needs no list's bytes to go on beside them. ahead: the reads listsAhead
// began, taken for a list that is the same file (name, length and time).
export async function readBytes(f, meanwhile, ahead = {}) {
  const what = [f.game ? [f.game.name, f.game.size, f.game.lastModified].join(':') : '-'];
  const reads = [];
  const same = (a, b) => a.name === b.name && a.size === b.size && a.lastModified === b.lastModified;
  const read = async (name, file) => {
    const early = ahead[name] && await ahead[name].catch(() => null);
    return early && same(early.file, file) ? early.bytes : listBytes(file);
  };
  for (const [name, file] of Object.entries(f.lists)) {
    reads.push(read(name, file).then((b) => [name, b]));
    what.push([name, file.name, file.size, file.lastModified].join(':'));
  }
  f.print = what.join('|');
  // (A read that fails after another has failed is not reported twice.)
  for (const r of reads) r.catch(() => {});
  if (meanwhile) meanwhile(f);
  f.listBytes = Object.fromEntries(await Promise.all(reads));
  f.content = contentOf(f.listBytes);
  return f;
}

// What the lists hold, as one text: a 64-bit sum of each, by name. The
// plan of a check (the bytes of GAME.DAT its lists name) serves a later
// run only for lists of the same content: a list rewritten with its
// length and time kept would else be read through a plan that misses its
// new positions, and a long GAME.DAT's view holds no bytes but the plan's.
// (A sum of the page's own, not a digest: the browser's copies the bytes,
// 22 MB for a list of 10^6 records, and this is only a key to a plan.)
function contentOf(listBytes) {
  return Object.keys(listBytes).sort().map((name) => `${name}:${sumOf(listBytes[name])}`).join('|');
}

// Two 32-bit lanes over the bytes' 32-bit words, each step mixing in the
// next word, then the bytes left and the length; in hex.
function sumOf(bytes) {
  // (Words are read from a multiple of 4: the same bytes, the same sum.)
  if (bytes.byteOffset % 4 !== 0) bytes = bytes.slice();
  let h1 = 0x9e3779b9, h2 = 0x85ebca6b;
  const step = (w) => {
    h1 = Math.imul((h1 ^ w) >>> 0, 0x9e3779b1);
    h1 = (h1 << 13) | (h1 >>> 19);
    h2 = Math.imul((h2 + w) | 0, 0xc2b2ae35) ^ (h2 >>> 15);
  };
  const words = new Int32Array(bytes.buffer, bytes.byteOffset, bytes.length >> 2);
  for (let k = 0; k < words.length; ++k) step(words[k]);
  for (let i = words.length * 4; i < bytes.length; ++i) step(bytes[i]);
  step(bytes.length);
  return (h1 >>> 0).toString(16).padStart(8, '0') + (h2 >>> 0).toString(16).padStart(8, '0');
}

export async function readFresh(s, meanwhile) {
  progress.set(null, 'Reading GAME.DAT and the lists…');
  if (!s.dir) return readBytes(await readChosen(s), meanwhile);
  const ahead = listsAhead(s.listHandles);
  return readBytes(await readFolder(s), meanwhile, ahead);
}
