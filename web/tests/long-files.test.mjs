// Long files: a GAME.DAT read in one pass of parts, a long list read by
// streams side by side, a GAME.DAT past 32 MiB written whole beside its
// backup, and a spread list over a long GAME.DAT beside the console's
// bytes.
// A GAME.DAT past 8 MiB, with many spans spread over it, is read in one
// pass, in parts of 8 MiB: a run across the boundary of two parts, the
// first and the last byte, and spans between reach the core and GAME.DAT
// whole, through the update and its undo.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { writeFile, mkdtemp, rm, open } from 'node:fs/promises';
import { spawnSync } from 'node:child_process';
import { createHash } from 'node:crypto';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { chromium } from 'playwright-core';
import {
  nativeUpdate, len118, chromiumPath, pattern, hex, listOf, text, withChanges, writeLog, setWriteFault,
  openPage, reopen, writeLong, fileDigest, leave, chooseFolder, fileBytes, exists, consoleText, verdict,
  waitForConsole, updateWithAnswer, answerMenu, waitForRun, done, madeBackup, every, quota, writeFolder,
} from './harness.mjs';

test('many spans read in one pass: a run across two parts, the first and the last byte', async () => {
  const n = (9 << 20) + 3;
  const dat = pattern(n);
  const positions = [1, (8 << 20) - 2, (8 << 20) - 1, 8 << 20, (8 << 20) + 1, n - 1,
                     ...every(0x40000, 0x40000, 30).filter((p) => p < n - 1)];
  const written = [...new Set(positions)].sort((a, b) => a - b).map((pos) => [pos, dat[pos] ^ 0xa5]);
  const { page, done: close } = await openPage({ 'game.dat': dat, 'changes.118': text(listOf(written)) });
  await chooseFolder(page);
  await waitForRun(page);
  await updateWithAnswer(page, '2');
  assert.equal(await verdict(page), done + madeBackup);
  assert.deepEqual(await fileBytes(page, 'game.dat'), withChanges(dat, written));
  await page.click('#undo');
  await waitForConsole(page, `game.dat: restored ${written.length} bytes from changes.118`);
  await waitForRun(page);
  assert.deepEqual(await fileBytes(page, 'game.dat'), dat);
  await close();
});

// Every stream the page takes of a file ends a byte early, as that of a
// file cut short after it was chosen, read at the length it had.
const cutStreams = (page) => page.evaluate(() => {
  const { stream } = Blob.prototype;
  Blob.prototype.stream = function () { return stream.call(this.slice(0, this.size - 1)); };
});

// An update stopped by a file that cannot be read: it says so, and nothing
// is written (GAME.DAT is dat, and there is no GAME.BAK nor GAME.BAK.tmp).
async function assertUnreadable(page, dat) {
  assert.equal(await verdict(page), 'Something went wrong: the file cannot be read, or it changed since it was chosen: ' +
    'choose it again. Nothing was written.');
  assert.ok(!(await writeLog(page)).some((l) => l.includes('game.dat')), 'GAME.DAT was not opened for writing');
  assert.equal(await exists(page, 'GAME.BAK'), false);
  assert.equal(await exists(page, 'GAME.BAK.tmp'), false);
  assert.deepEqual(await fileBytes(page, 'game.dat'), dat);
}

// The same pass over a GAME.DAT that ends before its last span: the update
// stops before anything is written, and says so.
test('many spans read in one pass: a GAME.DAT that ends early writes nothing', async () => {
  const n = (9 << 20) + 3;
  const dat = pattern(n);
  const written = every(0x40000, 0x40000, 30).filter((p) => p < n - 1).concat([n - 1]).map((pos) => [pos, dat[pos] ^ 0xa5]);
  const { page, done: close } = await openPage({ 'game.dat': dat, 'changes.118': text(listOf(written)) });
  await chooseFolder(page);
  await waitForRun(page);
  await cutStreams(page);
  await answerMenu(page, '2');
  await waitForRun(page);
  await assertUnreadable(page, dat);
  await close();
});

// The same pass when one read into the page's buffer never ends, as the
// browser's did now and then on a machine of two cores: the page gives it
// up, reads that part again from its start, and the check sees the bytes
// that are there (a part read from elsewhere would not fit), and the
// update writes the right ones. The read held back, in the check, is the
// first of a stream's second part, or the first that would finish a part
// begun.
for (const [where, held] of [['at the start of a stream\'s second part', 'start'], ['part way through a part', 'within']]) {
  test(`many spans read in one pass: a read that never ends, ${where}, is given up and read again`, { timeout: 60000 }, async () => {
    const n = (9 << 20) + 3;
    // Bytes that repeat no stretch of the file.
    const dat = pattern(n).map((b, i) => b ^ (i >>> 16));
    const written = every(0x40000, 0x40000, 30).filter((p) => p < n - 1).concat([n - 1]).map((pos) => [pos, dat[pos] ^ 0xa5]);
    const { page, done: close } = await openPage({ 'game.dat': dat, 'changes.118': text(listOf(written, (pos) => dat[pos])) });
    await page.evaluate((held) => {
      const { read } = ReadableStreamBYOBReader.prototype;
      const reads = new WeakMap();
      window.held = 0;
      ReadableStreamBYOBReader.prototype.read = function (view, ...rest) {
        const k = (reads.get(this) || 0) + 1;
        reads.set(this, k);
        const hold = held === 'start' ? view.byteOffset === 0 && k > 1 : view.byteOffset > 0;
        if (hold && ++window.held === 1) return new Promise(() => {});
        return read.call(this, view, ...rest);
      };
    }, held);
    await chooseFolder(page);
    await waitForRun(page);
    assert.ok(await page.evaluate(() => window.held) > 0, 'no read was held back');
    assert.ok((await consoleText(page)).includes(`changes.118: fits: zelvik-update will change ${written.length} bytes`),
              await consoleText(page));
    await updateWithAnswer(page, '2');
    assert.equal(await verdict(page), done + madeBackup);
    assert.deepEqual(await fileBytes(page, 'game.dat'), withChanges(dat, written));
    assert.deepEqual(await fileBytes(page, 'GAME.BAK'), dat);
    await close();
  });
}

// A list of 5 MiB is read by streams side by side, each over a part of it:
// the parts joined in their order give the update its records; a part that
// ends before its end (as a list cut short after it was chosen) stops the
// update before anything is written.
for (const [how, cut] of [['its parts make the list', false], ['a part that ends early writes nothing', true]]) {
  test(`a long list read by streams side by side: ${how}`, async () => {
    const dat = pattern(len118);
    const written = Array.from({ length: 310000 }, (_, k) => [1 + 3 * k, dat[1 + 3 * k] ^ 0xa5]);
    const list = text(listOf(written));
    assert.ok(list.length > 5 << 20);
    const { page, done: close } = await openPage({ 'game.dat': dat, 'changes.118': list });
    await chooseFolder(page);
    await waitForConsole(page, 'changes.118: fits');
    await waitForRun(page);
    // (Only the list's parts are streamed by this update.)
    if (cut) await cutStreams(page);
    await page.click('#update');
    await waitForRun(page);
    if (cut) {
      await assertUnreadable(page, dat);
    } else {
      assert.equal(await verdict(page), done + madeBackup);
      assert.deepEqual(await fileBytes(page, 'game.dat'), withChanges(dat, written));
    }
    await close();
  });
}

// A GAME.DAT past 32 MiB is written whole, in one pass, from the file
// between the bytes the run read and those bytes with its writes: a run
// across the end of the first written part, bytes next to it, the first
// byte, and the last byte or the 8 MiB after the last change come out as
// the native writer writes them, with the rest of the file as it was,
// whether the spans were read in one pass (many, spread) or a few at a
// time; and GAME.BAK is the file as it was.
for (const [what, many] of [['many spans read in one pass, the last byte', true],
                            ['a few spans read at a time, 8 MiB unchanged after them', false]]) {
  test(`a GAME.DAT past 32 MiB written whole: ${what}`, async () => {
    const n = (40 << 20) + 5;
    const positions = [1, 2, (32 << 20) - 1, 32 << 20, (32 << 20) + 2,
                       ...(many ? [...every(0x7000, 0x61000, 100), n - 1] : [])];
    const written = [...new Set(positions)].sort((a, b) => a - b).map((pos) => [pos, ((pos * 31 + 7) & 255) ^ 0xa5]);
    const digest = (bytes) => createHash('sha256').update(bytes).digest('hex');
    const dat = pattern(n);
    const want = [digest(withChanges(dat, written)), digest(dat)];
    // Offset words of ten digits: positions past 16 MiB.
    const list = written.map(([pos, v]) => `${hex(pos, 10)}: ${hex((pos * 31 + 7) & 255, 2)} ${hex(v, 2)}\r\n`).join('');
    const { page, done: close } = await openPage({ 'changes.118': text(list) });
    await writeLong(page, 'game.dat', n);
    await chooseFolder(page);
    await waitForRun(page);
    await updateWithAnswer(page, '2');
    assert.equal(await verdict(page), done + madeBackup);
    assert.deepEqual([await fileDigest(page, 'game.dat'), await fileDigest(page, 'GAME.BAK')], want);
    assert.equal(await exists(page, 'GAME.BAK.tmp'), false);
    await close();
  });
}

// A long GAME.DAT with many changes is written whole from a read of the
// player's file: a read that ends early puts nothing in place, and the
// words do not blame a change that did not happen.
test('a GAME.DAT past 32 MiB whose read ends early while it is written whole: it is as it was', async () => {
  const n = (40 << 20) + 5;
  const written = [1, ...every(0x7000, 0x61000, 100), n - 1].map((pos) => [pos, ((pos * 31 + 7) & 255) ^ 0xa5]);
  const list = written.map(([pos, v]) => `${hex(pos, 10)}: ${hex((pos * 31 + 7) & 255, 2)} ${hex(v, 2)}\r\n`).join('');
  const { page, done: close } = await openPage({ 'changes.118': text(list) });
  await writeLong(page, 'game.dat', n);
  const before = await fileDigest(page, 'game.dat');
  await chooseFolder(page);
  await waitForRun(page);
  // A read of the whole file, as the write makes, ends 1,000 bytes early.
  await page.evaluate((n) => {
    const { stream } = Blob.prototype;
    Blob.prototype.stream = function () { return stream.call(this.size === n ? this.slice(0, n - 1000) : this); };
  }, n);
  await updateWithAnswer(page, '2').catch(() => {});
  await waitForRun(page);
  assert.equal(await verdict(page), 'GAME.DAT could not be written and is as it was: the browser could not read it, ' +
    'although it did not change: free some space and try again, or update it with the console programs ' +
    '(zelvik-list backup, then zelvik-update).' + madeBackup);
  assert.equal(await fileDigest(page, 'game.dat'), before);
  await close();
});

// A GAME.DAT just past 256 MiB, with 10^5 changes spread over it (closer
// together than the spans the writer makes, so that every span is one of
// many changes), in a folder of a page of its own with changes.118 and no
// GAME.BAK, checked: the SHA-256 of GAME.DAT before and after the update,
// in hex.
const longLength = (256 << 20) + 5;
async function openLong() {
  const n = longLength;
  const written = [1, ...every(0x1000, 2683, 100000 - 2), n - 1].map((pos) => [pos, ((pos * 31 + 7) & 255) ^ 0xa5]);
  const digest = (bytes) => createHash('sha256').update(bytes).digest('hex');
  const dat = pattern(n);
  const list = written.map(([pos, v]) => `${hex(pos, 10)}: ${hex((pos * 31 + 7) & 255, 2)} ${hex(v, 2)}\r\n`).join('');
  const opened = await openPage({ 'changes.118': text(list) });
  await writeLong(opened.page, 'game.dat', n);
  await chooseFolder(opened.page);
  await waitForRun(opened.page);
  return { ...opened, before: digest(dat), after: digest(withChanges(dat, written)) };
}

// All of GAME.DAT's new bytes went to the browser.
const longWritten = (page) => page.waitForFunction((n) => window.writes.log
  .filter((l) => l.startsWith('write game.dat')).reduce((k, l) => k + Number(l.split(' ')[2]), 0) === n, longLength);

// A GAME.DAT past 256 MiB, in a folder with no GAME.BAK, is written while
// its backup's copy is made, and put in place only once GAME.BAK is
// whole. Leaving the page at any step of either write (the page asks
// first, and the player confirms), even once all of GAME.DAT's new bytes
// went to the browser, leaves GAME.DAT as it was, and no GAME.BAK or a
// whole one; the page opened again updates it.
for (const step of ['open GAME.BAK.tmp', 'write GAME.BAK.tmp', 'close GAME.BAK.tmp', 'move GAME.BAK.tmp',
                    'open game.dat', 'write game.dat', 'close game.dat']) {
  test(`leaving the page at "${step}" of a long GAME.DAT written beside its backup`, async () => {
    const { page, context, done: close, before, after } = await openLong();
    await page.evaluate((step) => {
      window.writes.hold = step;
      window.seen = [];
      const label = document.getElementById('progress-label');
      new MutationObserver(() => window.seen.push(label.textContent)).observe(label, { childList: true, subtree: true });
    }, step);
    await answerMenu(page, '2');
    await page.waitForFunction(() => window.writes.held);
    // Held in the backup: GAME.DAT's write goes on meanwhile, as far as
    // putting its bytes in place.
    if (step.includes('GAME.BAK')) await longWritten(page);
    if (step === 'write GAME.BAK.tmp') {
      // The bar counts both writes while both go on (the backup's began
      // before GAME.DAT's last part was written), then the backup's.
      await page.waitForFunction(() => document.getElementById('progress-label').textContent === 'Writing GAME.BAK');
      const seen = await page.evaluate(() => window.seen);
      const log = await writeLog(page);
      if (log.indexOf('open GAME.BAK.tmp') < log.findLastIndex((l) => l.startsWith('write game.dat'))) {
        assert.ok(seen.some((l) => l.startsWith('Writing GAME.BAK and GAME.DAT: ') &&
                                   l.endsWith(` of ${(2 * longLength).toLocaleString('en')} bytes`)), seen.join(' | '));
      }
    }
    assert.equal(await leave(page), 'beforeunload', 'leaving asks first');

    const again = await reopen(context);
    assert.equal(await fileDigest(again, 'game.dat'), before, 'GAME.DAT is as it was');
    const bak = await exists(again, 'GAME.BAK');
    if (bak) assert.equal(await fileDigest(again, 'GAME.BAK'), before, 'a GAME.BAK there is whole');
    if (step.includes('GAME.BAK')) assert.equal(bak, false, 'no GAME.BAK before it was renamed');
    await chooseFolder(again);
    await waitForRun(again);
    await updateWithAnswer(again, '2');
    assert.equal(await verdict(again), done + (bak ? '' : madeBackup));
    assert.equal(await fileDigest(again, 'game.dat'), after);
    assert.equal(await fileDigest(again, 'GAME.BAK'), before);
    assert.equal(await exists(again, 'GAME.BAK.tmp'), false, 'the temporary file is gone');
    await close();
  });
}

// The same long GAME.DAT, when a step of its backup fails: its new bytes,
// written meanwhile, are dropped, and it is as it was; when a step of its
// own write fails, GAME.BAK is still made whole, as before a write that
// waits for it. The words are those of a shorter file's.
for (const [step, fail, backupFails] of [
  ['the backup\'s write', { name: 'GAME.BAK.tmp', write: 1 }, true],
  ['the rename of GAME.BAK.tmp to GAME.BAK', { name: 'GAME.BAK.tmp', move: true }, true],
  ['GAME.DAT\'s first write', { name: 'game.dat', write: 1 }, false],
  ['the close that puts GAME.DAT\'s bytes in place', { name: 'game.dat', close: true }, false],
]) {
  test(`a long GAME.DAT written beside its backup: ${step} fails, GAME.DAT is as it was`, async () => {
    const { page, done: close, before, after } = await openLong();
    await setWriteFault(page, fail);
    await answerMenu(page, '2');
    await waitForRun(page);
    const bak = await exists(page, 'GAME.BAK');
    assert.equal(await fileDigest(page, 'game.dat'), before);
    if (backupFails) {
      assert.equal(await verdict(page), `GAME.DAT is as it was: the backup GAME.BAK could not be made, since ${quota}.`);
      assert.equal(bak, false, 'no half backup is left');
      assert.equal(await exists(page, 'GAME.BAK.tmp'), false, 'nor its temporary file');
      assert.ok((await writeLog(page)).some((l) => l.startsWith('write game.dat')), 'GAME.DAT was written meanwhile');
    } else {
      assert.equal(await verdict(page), `GAME.DAT could not be written and is as it was: ${quota}.${madeBackup}`);
      assert.equal(await fileDigest(page, 'GAME.BAK'), before);
    }
    await setWriteFault(page, {});
    await answerMenu(page, '2');
    await waitForConsole(page, 'Update finished.');
    await waitForRun(page);
    assert.equal(await verdict(page), done + (bak ? '' : madeBackup));
    assert.equal(await fileDigest(page, 'game.dat'), after);
    assert.equal(await fileDigest(page, 'GAME.BAK'), before);
    await close();
  });
}

// A spread list over a GAME.DAT of any length the disk holds: updated,
// undone, updated again, then (one of its bytes changed by another
// program, so that undo refuses) restored from the GAME.BAK the page
// made, each with the bytes the console programs write on the same files:
// SHA-256 of the whole file, hashed in parts by the core in the page and
// by this test of the console's. ZELVIK_PAGE_HUGE ("MiB:records,...";
// 1024:1e5, 1024:1e6 and 2048:1e5 are the long ones) chooses the sizes.
test('a spread list over a long GAME.DAT: update, undo and restore, with the console\'s bytes', async () => {
  const cases = (process.env.ZELVIK_PAGE_HUGE || '300:1e5').split(',').filter(Boolean).map((c) => c.split(':').map(Number));
  const profile = await mkdtemp(path.join(tmpdir(), 'zelvik-page-profile-'));
  const context = await chromium.launchPersistentContext(profile, { executablePath: chromiumPath(),
    args: ['--disable-gpu', '--no-first-run', '--disable-background-networking', '--disable-component-update'] });
  try {
  const page = await reopen(context);
  for (const [mib, records] of cases) {
    const n = mib * 1048576;
    const positions = Array.from({ length: records }, (_, k) => 1 + Math.floor((k * (n - 2)) / records));
    positions.push(n - 1);
    const list = positions.map((p) => `${hex(p, 10)}: ${hex((p * 31 + 7) & 255, 2)} ` +
                                      `${hex(((p * 31 + 7) & 255) ^ 0xa5, 2)}\r\n`).join('');
    const native = await consoleDigests(n, list);
    await writeFolder(page, 'huge', n, list);
    const digest = (name) => page.evaluate(async (name) => {
      const dir = await (await navigator.storage.getDirectory()).getDirectoryHandle('huge');
      const file = await (await dir.getFileHandle(name)).getFile();
      const m = await window.zelvik_list({ noInitialRun: true, print: () => {}, printErr: () => {} });
      const part = 8 << 20;
      const at = m.ccall('zelvik_hash_begin', 'number', ['number'], [part]);
      for (let a = 0; a < file.size; a += part) {
        const bytes = new Uint8Array(await file.slice(a, Math.min(file.size, a + part)).arrayBuffer());
        m.HEAPU8.set(bytes, at);
        m.ccall('zelvik_hash_add', null, ['number'], [bytes.length]);
      }
      return [file.size, m.ccall('zelvik_hash_end', 'string', [], [])];
    }, name);
    const what = `${mib} MiB, ${records} records`;
    await chooseFolder(page, 'huge');
    await waitForRun(page);
    await updateWithAnswer(page, '2');
    assert.equal(await verdict(page), done + madeBackup, what);
    assert.deepEqual(await digest('game.dat'), [n, native.updated], `${what}: updated`);
    assert.deepEqual(await digest('GAME.BAK'), [n, native.before], `${what}: GAME.BAK`);
    await page.click('#undo');
    await waitForRun(page);
    assert.equal(await verdict(page), 'Done: changes.118 is undone; GAME.DAT in your folder is written.', what);
    assert.deepEqual(await digest('game.dat'), [n, native.undone], `${what}: undone`);
    await updateWithAnswer(page, '2');
    assert.equal(await verdict(page), done, what);
    // Another program writes a third value at a listed position.
    await page.evaluate(async (at) => {
      const dir = await (await navigator.storage.getDirectory()).getDirectoryHandle('huge');
      const w = await (await dir.getFileHandle('game.dat')).createWritable({ keepExistingData: true });
      await w.write({ type: 'write', position: at, data: new Uint8Array([0x5a]) });
      await w.close();
    }, positions[1]);
    await page.click('#undo');
    await waitForRun(page);
    assert.equal(await page.locator('#restore').isVisible(), true, `${what}: ${await verdict(page)}`);
    await page.click('#restore');
    await waitForConsole(page, 'GAME.DAT is GAME.BAK again');
    await waitForRun(page);
    assert.equal(await verdict(page), 'Done: GAME.DAT in your folder is GAME.BAK again, byte for byte.', what);
    assert.deepEqual(await digest('game.dat'), [n, native.before], `${what}: restored`);
    await page.evaluate(() => navigator.storage.getDirectory().then((r) => r.removeEntry('huge', { recursive: true })));
  }
  } finally {
    await context.close();
    await rm(profile, { recursive: true, force: true });
  }
});

// The SHA-256 (hex) of GAME.DAT as the console programs leave it, on a
// GAME.DAT of n bytes of the pattern and the list given, in a folder of
// this test's own: before, after zelvik-update (the menu answered 2), and
// after zelvik-list undo. Hashed in parts, as long files are.
async function consoleDigests(n, list) {
  const nativeList = path.join(path.dirname(nativeUpdate), 'zelvik-list');
  const dir = await mkdtemp(path.join(tmpdir(), 'zelvik-page-console-'));
  const game = path.join(dir, 'game.dat');
  const digest = async () => {
    const h = createHash('sha256');
    const fd = await open(game, 'r');
    const buf = Buffer.alloc(8 << 20);
    for (let r; (r = await fd.read(buf, 0, buf.length, null)).bytesRead > 0;) h.update(buf.subarray(0, r.bytesRead));
    await fd.close();
    return h.digest('hex');
  };
  try {
    await writeFile(path.join(dir, 'changes.118'), list);
    const part = pattern(8 << 20);
    const fd = await open(game, 'w');
    for (let a = 0; a < n; a += part.length) await fd.write(part.subarray(0, Math.min(part.length, n - a)));
    await fd.close();
    const before = await digest();
    const u = spawnSync(nativeUpdate, [], { cwd: dir, input: '2\n' });
    assert.equal(u.status, 0, String(u.stdout));
    const updated = await digest();
    const l = spawnSync(nativeList, ['undo', 'changes.118'], { cwd: dir, input: '' });
    assert.equal(l.status, 0, String(l.stdout));
    return { before, updated, undone: await digest() };
  } finally {
    await rm(dir, { recursive: true, force: true });
  }
}
