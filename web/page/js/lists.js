// For those who fix or translate the game: a list made from two files, as
// zelvik-list make makes it, and several lists joined over GAME.DAT, as
// zelvik-list join joins them, each offered as a download. The core writes
// the list by the library's own calls, so its bytes are the console's; its
// words, refusals and collisions included, are the library's.
//
// Make reads the two files side by side in parts and gives them to the
// core a part at a time: the core keeps only the bytes that differ, so
// memory follows the differences, not the files. Join gives the core the
// lists and the whole of GAME.DAT (the folder's, or the file chosen), in a
// core of its own for the run.

import { partMax, partsOf } from './browser.js';
import { readFolder } from './files.js';
import { names, releaseOfLength } from './table.js';
import { $, progress, show } from './view.js';
import { bytesOf, storageWords } from './words.js';
import { writeFile } from './write.js';

const setSaid = (text) => { $('lists-verdict').textContent = text; };

// The list's bytes as a download under name.
function offer(bytes, name) {
  const link = $('lists-download-link');
  if (link.href.startsWith('blob:')) URL.revokeObjectURL(link.href);
  link.href = URL.createObjectURL(new Blob([bytes], { type: 'application/octet-stream' }));
  link.download = name;
  link.textContent = `Download ${name}`;
  $('lists-download').hidden = false;
}

function hideOffer() {
  const link = $('lists-download-link');
  if (link.href.startsWith('blob:')) URL.revokeObjectURL(link.href);
  link.removeAttribute('href');
  $('lists-download').hidden = true;
}

// A core of its own for one make or join: nothing of another run in it.
const freshCore = () => zelvik_list({ noInitialRun: true, print: () => {}, printErr: () => {} });

// What the core answered of a make or join, shown as the console shows it:
// the refusal on standard error, or the list and its trailer's lines. The
// list's bytes, or null.
function said(m, r, out, name, what) {
  if (!r.written) {
    show(`zelvik-list: ${r.words}\n` + (what === 'join' ? 'zelvik-list: no list written\n' : '') + '\n');
    setSaid(`zelvik-list ${what} says: ${r.words}. No list was written.`);
    return null;
  }
  const bytes = m.FS.readFile(out);
  m.FS.unlink(out);
  const trailer = r.trailer.replace(/\r/g, '');
  show(`(${name}: ${r.records.toLocaleString('en')} records, ${bytes.length.toLocaleString('en')} bytes; ` +
       `it ends with)\n${trailer}\n`);
  offer(bytes, name);
  setSaid(`The list ${name} is made: ${r.records.toLocaleString('en')} ` +
          `${r.records === 1 ? 'byte differs' : 'bytes differ'}. Download it below.`);
  return bytes;
}

// The joined list written into the folder under name, whole or not at
// all, only where no file there has that name (in any case): never over a
// list, GAME.DAT or anything else.
async function intoFolder(dir, name, bytes) {
  for await (const [n] of dir.entries()) {
    if (n.toLowerCase() === name.toLowerCase()) {
      return `The folder holds ${n} already, so the joined list was not written into it (it is never written ` +
             'over a file there): download it, or give it a name of its own and join again.';
    }
  }
  try {
    await writeFile(await dir.getFileHandle(name, { create: true }), [bytes], null, name);
  } catch (e) {
    // The name taken empty, and nothing written: given back.
    try { await dir.removeEntry(name); } catch (x) { /* not made */ }
    return `The joined list could not be written into the folder: ${storageWords(e)}. Download it instead.`;
  }
  return `It is also written into the game folder as ${name}.`;
}

// The name of the list: the one typed, else the list of the release whose
// GAME.DAT has this length, else a name of its own.
function listName(typed, length, fallback) {
  const t = typed.trim();
  if (t) return t.split(/[\\/]/).pop();
  const r = releaseOfLength(length);
  return r ? fallback(r.list) : fallback(null);
}

export async function makeList(chosen) {
  hideOffer();
  const [oldFile, newFile] = chosen.files();
  if (!oldFile || !newFile) {
    setSaid('Choose the original GAME.DAT and the changed one first.');
    return 'lists-verdict';
  }
  const name = listName($('make-name').value, oldFile.size, (l) => l || 'changes.lst');
  show(`$ zelvik-list make ${oldFile.name} ${newFile.name} > ${name}\n`);
  progress.start('Reading the two files…');
  const m = await freshCore();
  const block = partMax;
  const at = m.ccall('zelvik_make_begin', 'number', ['number', 'number', 'number'], [oldFile.size, newFile.size, block]);
  let unread = 0;
  if (at) {
    // Side by side: each part of one file met by the same bytes of the
    // other, whatever lengths the browser gives the parts in.
    const sides = [oldFile, newFile].map((file) => ({ next: partsOf(file, block), part: null, at: 0 }));
    const size = oldFile.size;
    for (let done = 0; done < size && !unread;) {
      for (const [k, s] of sides.entries()) {
        if (s.part && s.at < s.part.length) continue;
        try {
          s.part = await s.next();
        } catch (e) {
          s.part = null;
        }
        s.at = 0;
        if (!s.part) unread = unread || k + 1;
      }
      if (unread) break;
      const n = Math.min(sides[0].part.length - sides[0].at, sides[1].part.length - sides[1].at, size - done);
      for (const [k, s] of sides.entries()) m.HEAPU8.set(s.part.subarray(s.at, s.at + n), at + k * block);
      m.ccall('zelvik_make_add', null, ['number'], [n]);
      for (const s of sides) s.at += n;
      done += n;
      progress.set(done / size, `Reading the two files: ${bytesOf(done, size)}`);
    }
  }
  const r = JSON.parse(m.ccall('zelvik_make_end', 'string', ['string', 'string', 'string', 'number'],
                               [oldFile.name, newFile.name, '/made.list', unread]));
  said(m, r, '/made.list', name, 'make');
  return 'lists-verdict';
}

// The lists to join, in the order shown, and the controls that change it;
// each change said in the status, for a screen reader.
export function joinOrder() {
  const chosen = [];
  const listEl = $('join-order');
  const place = (i) => `${chosen[i].name} is now list ${i + 1} of ${chosen.length}.`;
  const draw = (...focus) => {
    listEl.textContent = '';
    chosen.forEach((file, i) => {
      const li = document.createElement('li');
      const label = document.createElement('span');
      label.textContent = file.name + ' ';
      li.appendChild(label);
      for (const [what, move, words] of [['up', -1, 'Up'], ['down', 1, 'Down'], ['remove', 0, 'Remove']]) {
        const b = document.createElement('button');
        b.type = 'button';
        b.textContent = words;
        b.id = `join-${what}-${i}`;
        b.setAttribute('aria-label', move ? `Move ${file.name} ${what}` : `Remove ${file.name}`);
        b.disabled = (move === -1 && i === 0) || (move === 1 && i === chosen.length - 1);
        b.onclick = () => {
          if (move) {
            const j = i + move;
            [chosen[i], chosen[j]] = [chosen[j], chosen[i]];
            // The focus stays with the list moved, on the button that
            // moves it on if there is one.
            draw(`join-${what}-${j}`, `join-${move < 0 ? 'down' : 'up'}-${j}`);
            setSaid(place(j));
          } else {
            const [gone] = chosen.splice(i, 1);
            draw(`join-remove-${Math.min(i, chosen.length - 1)}`);
            setSaid(`${gone.name} is taken out of the lists to join.`);
          }
        };
        li.appendChild(b);
      }
      listEl.appendChild(li);
    });
    $('join-none').hidden = chosen.length > 0;
    if (!focus.length) return;
    const f = focus.map((id) => document.getElementById(id)).find((b) => b && !b.disabled);
    (f || $('join-files')).focus();
  };
  $('join-files').onchange = () => {
    const added = [...$('join-files').files];
    chosen.push(...added);
    $('join-files').value = '';
    draw();
    if (added.length) setSaid(added.map((f) => f.name).join(', ') + ` added: ${chosen.length} to join.`);
  };
  draw();
  return chosen;
}

// The two files of a make: those chosen as files, or a folder's GAME.DAT
// for either (where the browser has a folder picker); a file chosen
// afterwards takes its place.
export function makeFiles() {
  const fromFolder = { old: null, new: null };
  for (const side of ['old', 'new']) {
    $(`make-${side}`).addEventListener('change', () => {
      fromFolder[side] = null;
      $(`make-${side}-folder-name`).textContent = '';
    });
  }
  // Takes GAME.DAT of the folder dir for side; false when it has none.
  const pick = async (side, dir) => {
    const game = (await readFolder({ dir })).game;
    fromFolder[side] = game;
    $(`make-${side}-folder-name`).textContent = game ? `GAME.DAT of the folder ${dir.name}` : '';
    setSaid(game ? `The ${side === 'old' ? 'original' : 'changed'} GAME.DAT: the one in the folder ${dir.name}.`
                 : `There is no GAME.DAT in the folder ${dir.name}.`);
    return !!game;
  };
  return { pick, files: () => [fromFolder.old || $('make-old').files[0], fromFolder.new || $('make-new').files[0]] };
}

// The GAME.DAT a join runs over: the folder's, or the file chosen.
async function joinGame(s) {
  if (s && s.dir) return (await readFolder({ dir: s.dir })).game;
  return $('game-file').files[0] || null;
}

export async function joinLists(s, order) {
  hideOffer();
  // As they are now: the order may change while the lists are read.
  const chosen = [...order];
  const game = await joinGame(s);
  if (!game) {
    setSaid('Join runs over GAME.DAT: choose the game folder, or GAME.DAT as a file, first.');
    return 'lists-verdict';
  }
  if (!chosen.length) {
    setSaid('Choose the lists to join first, in the order they are applied.');
    return 'join-files';
  }
  const listNames = chosen.map((f) => f.name);
  if (new Set(listNames).size !== listNames.length || listNames.some((n) => n.toLowerCase() === names().game)) {
    setSaid('Two of the lists chosen have the same name, or one is named as GAME.DAT: join names each list by ' +
            'its name, so give each a name of its own.');
    return 'lists-verdict';
  }
  const name = listName($('join-name').value, game.size, (l) => (l ? 'joined.' + l.split('.').pop() : 'joined.lst'));
  if (listNames.includes(name)) {
    setSaid(`${name} is one of the lists: the joined list is written under a name of its own.`);
    return 'join-name';
  }
  if ([names().game, names().backup.toLowerCase()].includes(name.toLowerCase())) {
    setSaid(`${name} is the name of the game's file: the joined list is written under a name of its own.`);
    return 'join-name';
  }
  show(`$ zelvik-list join ${listNames.join(' ')} > ${name}\n`);
  progress.start('Reading GAME.DAT and the lists…');
  const m = await freshCore();
  m.FS.mkdir('/join');
  m.FS.chdir('/join');
  try {
    // The whole file: join hashes it, with the lists' values put over it.
    const bytes = new Uint8Array(game.size);
    const next = partsOf(game);
    let done = 0;
    for (let part; (part = await next()) !== null && done < bytes.length;) {
      bytes.set(part.subarray(0, bytes.length - done), done);
      done += part.length;
      progress.set(done / game.size, `Reading GAME.DAT: ${bytesOf(Math.min(done, game.size), game.size)}`);
    }
    if (done !== game.size) throw new DOMException('GAME.DAT is shorter than it was', 'NotReadableError');
    m.FS.writeFile(names().game, bytes, { canOwn: true });
    for (const f of chosen) m.FS.writeFile(f.name, new Uint8Array(await f.arrayBuffer()), { canOwn: true });
  } catch (e) {
    show(`zelvik-list: ${storageWords(e)}\n\n`);
    setSaid(`The files could not be read: ${storageWords(e)}. No list was written.`);
    return 'lists-verdict';
  }
  progress.set(null, 'zelvik-list join is running…');
  const r = JSON.parse(m.ccall('zelvik_join', 'string', ['string', 'string', 'string'],
                               [names().game, listNames.join('\n'), '/joined.list']));
  const bytes = said(m, r, '/joined.list', name, 'join');
  if (bytes && s && s.dir && $('join-into').checked) {
    setSaid($('lists-verdict').textContent + ' ' + await intoFolder(s.dir, name, bytes));
  }
  return 'lists-verdict';
}
