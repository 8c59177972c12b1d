// Writing: GAME.BAK made whole or not at all, and GAME.DAT written with
// what a run changed, in place or whole, all at once at close().
// (One part of the page's script: the build joins web/page/js/*.js into
// app.js, in the order web/CMakeLists.txt gives, all in one scope.)

// The length of a part of a file to write: a Blob, or bytes.
const partSize = (part) => (part instanceof Blob ? part.size : part.byteLength);

// GAME.DAT as the run left it: the player's file with the run's writes
// over it, as Blobs of parts of the file and the bytes written, each of
// about writePart bytes (nothing is copied until it is read).
function newGame(file, writes) {
  const blobs = [];
  let pieces = [];
  let size = 0;
  const put = (piece) => {
    pieces.push(piece);
    size += partSize(piece);
    if (size < writePart) return;
    blobs.push(new Blob(pieces));
    pieces = [];
    size = 0;
  };
  // The file from a to b, in pieces that fill each Blob to writePart.
  const fileTo = (a, b) => {
    for (let n; a < b; a += n) {
      n = Math.min(b - a, writePart - size);
      put(file.slice(a, a + n));
    }
  };
  let at = 0;
  for (const w of writes) {
    fileTo(at, w.at);
    put(w.bytes);
    at = w.at + w.bytes.length;
  }
  fileTo(at, file.size);
  if (pieces.length) blobs.push(new Blob(pieces));
  return blobs;
}

// The same from a held view a run wrote into, when its gaps were sliced
// beforehand (sliceGaps): the file between the blocks, and the blocks'
// bytes, which hold the run's writes (a part that is one block alone is
// those bytes). null where the blocks and gaps do not make up the file end
// to end.
function viewGame(view) {
  if (!view || !view.gaps || 2 * view.gaps.length !== view.blocks.length + 2) return null;
  const blobs = [];
  let pieces = [];
  let size = 0;
  let at = 0;
  // (A part that is one block's bytes alone goes as they are: the browser
  // takes them at once, where it would read a Blob made of them again.)
  const part = () => (pieces.length === 1 && pieces[0] instanceof Uint8Array ? pieces[0] : new Blob(pieces));
  const put = (piece, n) => {
    pieces.push(piece);
    size += n;
    at += n;
    if (size < writePart) return;
    blobs.push(part());
    pieces = [];
    size = 0;
  };
  for (let k = 0; k < view.gaps.length; ++k) {
    for (const slice of view.gaps[k]) put(slice, slice.size);
    if (2 * k === view.blocks.length) break;
    if (view.blocks[2 * k] !== at) return null;
    const n = view.blocks[2 * k + 1] - view.blocks[2 * k];
    put(view.data.subarray(view.off[k], view.off[k] + n), n);
  }
  if (at !== view.size) return null;
  if (pieces.length) blobs.push(part());
  return blobs;
}

// Whether the player's GAME.DAT is no longer the file f read (or is gone):
// in a folder, by its length and time now; a file chosen alone, by whether
// it can still be read (the browser refuses to read one that changed).
async function changedSince(f) {
  try {
    if (!f.handle) return (await f.game.slice(0, 1).arrayBuffer()).byteLength !== Math.min(1, f.game.size);
    const now = await f.handle.getFile();
    return now.size !== f.game.size || now.lastModified !== f.game.lastModified;
  } catch (e) {
    return true;
  }
}

// One Blob of the parts of piecesGame, made as they come: the page holds
// one part at a time (the browser keeps the Blob's bytes).
async function blobOf({ parts, total }) {
  let blob = new Blob([]);
  for await (const part of parts) {
    blob = new Blob([blob, part]);
    if (total > partMax) progress.set(blob.size / total, `Making the new GAME.DAT: ${bytesOf(blob.size, total)}`);
  }
  return blob;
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
async function writeFile(handle, blobs, writes, what, ready) {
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

// GAME.BAK, made before the first write into a folder that has none, as
// zelvik-list backup makes it: GAME.DAT as it was, byte for byte, written
// as GAME.BAK.tmp and only then renamed, so that leaving the page at any
// moment leaves no GAME.BAK or a whole one. A GAME.BAK.tmp found is what
// such a leaving left: it is written over, or removed. A GAME.BAK that is
// there is kept when it is a backup; anything else under that name stops
// the update, and is left as it is.
//
// Its first part, which shows nothing: the GAME.BAK found judged, or the
// copy written whole under the temporary name, not yet renamed. Resolves
// to { kept: true } (a backup is there), { stop: [said, words] } (nothing
// may be written), or { temp, name } (the copy). list null: not known
// yet, as for a copy begun ahead (backupAhead); a GAME.BAK found then is
// judged once it is known ({ later: true }).
async function backupCopy(s, f, list, anyway = false, undoing = false) {
  if (f.backup && list === null) return { later: true };
  // An undo needs no GAME.BAK, as zelvik-list undo does not: one there is
  // kept as it is, whatever it is.
  if (f.backup && undoing) return { kept: true };
  if (f.backup) {
    const j = await judgeBackup(f, list, anyway);
    if (!j.backup) {
      return { stop: ['(the page wrote nothing: GAME.BAK is not a backup of GAME.DAT, and the page does not write ' +
                      'over it)\n\n', `${j.words}; it is left as it is and no backup is made: move it out of the ` +
                      'folder or rename it, then choose Update GAME.DAT again.'] };
    }
    if (f.temp) await s.dir.removeEntry(f.temp);
    return { kept: true };
  }
  try {
    await s.dir.getFileHandle(names.backup);
    // Made meanwhile, by another tab: judged as one found.
    return list === null ? { later: true }
                         : backupCopy(s, await readBytes(await readFolder(s)), list, anyway, undoing);
  } catch (e) {
    if (e.name !== 'NotFoundError') throw e;
  }
  const name = f.temp || names.temp;
  let temp = null;
  try {
    temp = await s.dir.getFileHandle(name, { create: true });
    if (typeof temp.move !== 'function') {
      throw new DOMException('this browser cannot rename a file, so the page cannot make GAME.BAK whole; ' +
                             'copy GAME.DAT to GAME.BAK yourself, then choose Update GAME.DAT again',
                             'NotSupportedError');
    }
    await writeFile(temp, newGame(f.game, []), null, 'GAME.BAK');
  } catch (e) {
    // Nothing half made stays behind.
    if (temp) await dropTemp(s, name);
    return { stop: cannotBackup(e) };
  }
  return { temp, name };
}

// The backup's copy begun before the run, while the lists are read and the
// player answers the menu, so that it is written meanwhile: into a folder
// with no GAME.BAK (one there is judged against the run's list first).
// null where none is begun.
function backupAhead(s, f) {
  if (f.backup) return null;
  const early = backupCopy(s, f, null);
  early.catch(() => { /* reported where it is awaited */ });
  return early;
}

const cannotBackup = (e) => ['(the page could not make GAME.BAK, so it wrote nothing: GAME.DAT is as it was)\n\n',
                             'the backup GAME.BAK could not be made, since ' + storageWords(e) + '.'];

async function dropTemp(s, name) {
  try { await s.dir.removeEntry(name); } catch (e) { /* not made, or moved */ }
}

// A copy started early, once it is over: removed where it is still under
// its temporary name (it took the name GAME.BAK only if the run wrote), so
// that no GAME.BAK.tmp is left behind.
async function dropBackupCopy(s, early) {
  if (!early) return;
  const made = await early.catch(() => ({}));
  if (made.temp) await dropTemp(s, made.name);
}

// GAME.BAK made, or found to be a backup, from the copy started early
// (early) or written now: the copy takes its name. True when the update
// may go on. anyway: the player went on although the check advised against;
// undoing: the write is an undo's.
async function backup(s, f, list, early, anyway, undoing) {
  const stopWith = ([said, words]) => {
    show(said);
    setVerdict('GAME.DAT is as it was: ' + words);
    return false;
  };
  let made = early ? await early : await backupCopy(s, f, list, anyway, undoing);
  // A GAME.BAK made by another tab while the copy was made ahead: judged
  // now, against the run's list.
  if (made.later) made = await backupCopy(s, await readBytes(await readFolder(s)), list, anyway, undoing);
  if (made.stop) return stopWith(made.stop);
  if (made.kept) return true;
  ++writing;
  try {
    await made.temp.move(names.backup);
  } catch (e) {
    await dropTemp(s, made.name);
    return stopWith(cannotBackup(e));
  } finally {
    --writing;
  }
  // Known, from now on, to be GAME.DAT as it was before this page wrote.
  const mine = await s.dir.getFileHandle(names.backup).then((h) => h.getFile());
  s.madeBackup = { size: mine.size, lastModified: mine.lastModified };
  s.backupNote = ' Before writing, the page made GAME.BAK, a copy of GAME.DAT as it was.';
  return true;
}

// Shows what a run said and, when it changed GAME.DAT, writes the change
// back: the spans the core wrote, as the console programs write them (a
// long GAME.DAT: the file with the pieces the run changed put over it);
// its last line, which says it is done, comes only after the write. A
// list the check advised against (anyway: its name and the check's
// words) gets no plain "Done". early: the backup's copy, when the update
// started it already. True when GAME.DAT is as the run left it.
async function finish(s, f, r, shown, what, anyway, early) {
  s.backupNote = '';
  const body = shown.replace(/\n$/, '');
  const cut = body.lastIndexOf('\n') + 1;
  // (A pieces view keeps no writes: it marks the blocks they changed.)
  const writes = r.view.pieces ? null : r.writes.filter((w) => w.changed);
  const although = anyway ? `, although the check said ${anyway.list}: ${anyway.words}` : '';
  if (!viewChanged(r.view)) {
    show(shown + '\n');
    hideDownload();
    if (anyway) {
      setVerdict(`Nothing was written: zelvik-update changed no byte of GAME.DAT${although}.`);
    } else if (what === 'undo') {
      setVerdict(`Nothing was written: GAME.DAT already holds the bytes that ${s.undone} replaced, so there was ` +
                 'nothing to undo' + (s.dir ? '.' : '; there is nothing to download.'));
    } else {
      setVerdict(s.dir ? 'Done: GAME.DAT already held these bytes, so nothing needed writing.'
                       : 'Done: the chosen GAME.DAT already holds these bytes; there is nothing to download.');
    }
    return 'nothing';
  }
  show(shown.slice(0, cut));
  if (!s.dir) {
    let made;
    try {
      made = writes ? new Blob(newGame(f.game, writes)) : await blobOf(piecesGame(f.game, r.view));
    } catch (e) {
      show('\n(the page could not make the new GAME.DAT: your GAME.DAT is as it was)\n\n');
      setVerdict('The new GAME.DAT could not be made, and your GAME.DAT is as it was: ' +
                 (e && e.name === 'NotReadableError' ? unreadableWords(await changedSince(f)) : storageWords(e)) + '.');
      return false;
    }
    offerDownload(s, made);
    show(`(zelvik-${what === 'update' ? 'update' : 'list undo'} changed the copy in memory: the new GAME.DAT ` +
         'is ready to download below; your GAME.DAT is as it was until you copy the new one over it)\n\n');
    setVerdict('The new GAME.DAT is ready' + (anyway ? `, made although the check said ${anyway.list}: ` +
               `${anyway.words}` : '') + ': download it below, then copy it over the GAME.DAT in the game folder.');
    return true;
  }
  // Most of the file changes, there are so many spans that their round
  // trips cost more than a copy, or the file is so long that the copy an
  // in-place write makes costs more than writing it whole: one write of
  // all of it. Its parts are made first, while a backup started early is
  // still being written (making a part of many pieces takes a while).
  const whole = !writes || writes.reduce((n, w) => n + w.bytes.length, 0) > f.game.size / 2 ||
                writes.length > manySpans;
  const parts = !writes ? piecesGame(f.game, r.view) : whole ? viewGame(r.view) || newGame(f.game, writes) : null;
  // A GAME.DAT written whole with no GAME.BAK beside it is written while
  // its backup is finished (a long file's copy may still be being made;
  // a short one's takes its name meanwhile), and put in place only once
  // GAME.BAK is whole: the browser keeps its bytes aside until then, and
  // drops them when the backup fails. Else the backup comes first.
  const list = backupList(s, f, anyway);
  const aside = whole && !f.backup;
  let backedUp = null;
  const ready = () => backedUp || (backedUp = backup(s, f, list, early, !!anyway, what === 'undo'));
  if (aside) ready().catch(() => { /* reported where it is awaited */ });
  else if (!await ready()) return false;
  try {
    if (!await writeFile(f.handle, parts, writes, 'GAME.DAT', aside ? ready : null)) return false;
  } catch (e) {
    if (!await ready()) return false;
    show('\n(the page could not write GAME.DAT: it is as it was)\n\n');
    const words = e && e.name === 'NotReadableError' ? unreadableWords(await changedSince(f)) : storageWords(e);
    setVerdict('GAME.DAT could not be written and is as it was: ' + words + '.' + s.backupNote);
    return false;
  }
  show(shown.slice(cut) + '\n');
  if (what === 'undo') setVerdict(`Done: ${s.undone} is undone; GAME.DAT in your folder is written.` + s.backupNote);
  else if (anyway) setVerdict('Written anyway: GAME.DAT in your folder is written' + although + '.' + s.backupNote);
  else setVerdict('Done: GAME.DAT in your folder is written.' + s.backupNote);
  return true;
}
