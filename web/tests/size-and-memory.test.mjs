// Figures of size: time and peak memory of an update of 10^6 records, and
// of spread lists on GAME.DATs of 64 MiB to 1 GiB, beside the console's.
// A million records over a 1.2 MB GAME.DAT: the time from the key press to
// "Update finished." beside the console program's on the same list, and
// the tab's peak memory above what it held before. More than half the file
// changes, so GAME.DAT is written whole, once.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readFile, writeFile, mkdtemp, rm, access, readdir, open } from 'node:fs/promises';
import { spawnSync } from 'node:child_process';
import { createHash } from 'node:crypto';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { chromium } from 'playwright-core';
import {
  nativeUpdate, len118, chromiumPath, pattern, hex, writeLog, openPage, reopen, chooseFolder, fileBytes,
  consoleText, verdict, focused, waitForConsole, waitForRun, done, madeBackup, assertBeside, writeFolder,
  browser,
} from './harness.mjs';

test('10^6 records: time beside the console program, and peak memory', async () => {
  const records = 1e6;
  // The same list in the page and for the console program.
  const make = (n, records) => {
    let s = 0x9e3779b9 >>> 0;
    const rnd = () => { s ^= s << 13; s >>>= 0; s ^= s >>> 17; s ^= s << 5; s >>>= 0; return s; };
    const h = (v, d) => v.toString(16).toUpperCase().padStart(d, '0');
    const b = new Uint8Array(n);
    for (let i = 0; i < n; ++i) b[i] = (i * 31 + 7) & 255;
    const chunks = [];
    for (let k = 0; k < records;) {
      const parts = [];
      for (let j = 0; j < 50000 && k < records; ++j, ++k) {
        const p = 1 + rnd() % (n - 1);
        parts.push(h(p, 8) + ': ' + h(b[p], 2) + ' ' + h(b[p] ^ 0xa5, 2) + '\r\n');
      }
      chunks.push(parts.join(''));
    }
    return { b, chunks };
  };
  const { b: dat, chunks } = make(len118, records);
  const after = Uint8Array.from(dat);
  for (const line of chunks.join('').split('\r\n')) if (line) after[parseInt(line.slice(0, 8), 16)] = parseInt(line.slice(13, 15), 16);

  let native = null;
  try {
    await access(nativeUpdate);
    const dir = await mkdtemp(path.join(tmpdir(), 'zelvik-page-'));
    try {
      await writeFile(path.join(dir, 'changes.118'), chunks.join(''));
      const times = [];
      for (let i = 0; i < 3; ++i) {
        await writeFile(path.join(dir, 'game.dat'), dat);
        const t = process.hrtime.bigint();
        const r = spawnSync(nativeUpdate, [], { cwd: dir });
        times.push(Number(process.hrtime.bigint() - t) / 1e6);
        assert.equal(r.status, 0);
      }
      assert.deepEqual(new Uint8Array(await readFile(path.join(dir, 'game.dat'))), after);
      native = times.sort((a, b) => a - b)[1];
    } finally {
      await rm(dir, { recursive: true, force: true });
    }
  } catch (e) {
    if (e.code !== 'ENOENT') throw e;
  }

  const { page, done: close } = await openPage({});
  await page.evaluate(async ([makeText, n, records]) => {
    const { b, chunks } = new Function('return ' + makeText)()(n, records);
    const root = await navigator.storage.getDirectory();
    let w = await (await root.getFileHandle('game.dat', { create: true })).createWritable();
    await w.write(b);
    await w.close();
    w = await (await root.getFileHandle('changes.118', { create: true })).createWritable();
    for (const c of chunks) await w.write(new TextEncoder().encode(c));
    await w.close();
    window.writes.log.length = 0;
  }, [make.toString(), len118, records]);

  // The renderers' peak resident memory, counted from now.
  const cdp = await page.context().newCDPSession(page);
  await cdp.send('HeapProfiler.collectGarbage');
  const system = await browser.newBrowserCDPSession();
  const pids = (await system.send('SystemInfo.getProcessInfo')).processInfo.filter((p) => p.type === 'renderer').map((p) => p.id);
  const status = async (pid) => {
    const s = await readFile(`/proc/${pid}/status`, 'utf8');
    return { rss: Number(s.match(/VmRSS:\s+(\d+)/)[1]) * 1024, peak: Number(s.match(/VmHWM:\s+(\d+)/)[1]) * 1024 };
  };
  let rest = null;
  try {
    rest = new Map();
    for (const pid of pids) {
      try {
        await writeFile(`/proc/${pid}/clear_refs`, '5');
        rest.set(pid, (await status(pid)).rss);
      } catch (e) { /* gone meanwhile */ }
    }
    if (rest.size === 0) rest = null;
  } catch (e) {
    rest = null;  // no peak to read on this system
  }

  await chooseFolder(page);
  await waitForConsole(page, `changes.118: ${records.toLocaleString('en')} records`);
  await waitForRun(page);
  assert.equal(await focused(page), 'update');
  // Timed twice: in the page, from the key's event to the moment the line
  // is in its console (the counterpart of the console program's start and
  // exit); and as this test sees it, which adds the way of the key press
  // to the page and the test's look at the page every frame.
  await page.evaluate(() => {
    const el = document.getElementById('console');
    document.addEventListener('keydown', (e) => { window.pressedAt = e.timeStamp; }, { capture: true, once: true });
    new MutationObserver((m, o) => {
      if (!el.textContent.includes('Update finished.')) return;
      window.shownAt = performance.now();
      o.disconnect();
    }).observe(el, { childList: true, subtree: true, characterData: true });
  });
  const start = Date.now();
  await page.keyboard.press('Enter');
  await waitForConsole(page, 'Update finished.');
  const seen = Date.now() - start;
  await waitForRun(page);
  const took = Math.round(await page.evaluate(() => window.shownAt - window.pressedAt));
  let grown = null;
  let peak = null;
  if (rest) {
    for (const pid of rest.keys()) {
      const s = await status(pid);
      if (grown === null || s.peak - rest.get(pid) > grown) [grown, peak] = [s.peak - rest.get(pid), s.peak];
    }
  }
  assertBeside(await writeLog(page), ['open game.dat', `write game.dat ${len118}`, 'close game.dat']);
  assert.deepEqual(await fileBytes(page, 'game.dat'), after);
  const mib = (n) => (n / 1048576).toFixed(1) + ' MiB';
  console.log(`10^6 records, 1.2 MB GAME.DAT: the page ${took} ms from the key press to "Update finished." ` +
    `(${seen} ms as the test saw it); ` +
    (native === null ? `the console program not built (${nativeUpdate})` :
      `the console zelvik-update ${native.toFixed(0)} ms on the same list (${(took / native).toFixed(1)} times)`));
  console.log(rest ? `10^6 records: the tab's peak memory during the check and update ${mib(grown)} above the ` +
    `tab at rest (the renderer's peak resident set ${mib(peak)})` : '10^6 records: no peak memory to read here');
  if (rest) assert.ok(grown <= 128 * 1048576, `the page peaked at ${mib(grown)} above the tab at rest`);
  await close();
});

// The renderer processes of the browser whose profile is the folder
// given.
async function renderers(profile) {
  const pids = [];
  for (const pid of (await readdir('/proc')).filter((n) => /^\d+$/.test(n))) {
    try {
      // A renderer may set its title: its words then come as one.
      const cmd = ` ${(await readFile(`/proc/${pid}/cmdline`, 'utf8')).split('\0').join(' ')} `;
      if (cmd.includes(' --type=renderer ') && cmd.includes(` --user-data-dir=${profile} `)) pids.push(pid);
    } catch (e) { /* gone meanwhile */ }
  }
  return pids;
}

// The renderers' peak resident memory from now on, above what each held
// now; null where the system gives none to read.
async function peakWatch(page, pids) {
  const cdp = await page.context().newCDPSession(page);
  await cdp.send('HeapProfiler.collectGarbage');
  const status = async (pid) => {
    const s = await readFile(`/proc/${pid}/status`, 'utf8');
    return { rss: Number(s.match(/VmRSS:\s+(\d+)/)[1]) * 1024, peak: Number(s.match(/VmHWM:\s+(\d+)/)[1]) * 1024 };
  };
  const rest = new Map();
  for (const pid of pids) {
    try {
      await writeFile(`/proc/${pid}/clear_refs`, '5');
      rest.set(pid, (await status(pid)).rss);
    } catch (e) { /* gone meanwhile, or no peak to reset here */ }
  }
  return async () => {
    let grown = null;
    for (const pid of rest.keys()) {
      const s = await status(pid);
      if (grown === null || s.peak - rest.get(pid) > grown) grown = s.peak - rest.get(pid);
    }
    return grown;
  };
}

// Memory follows the list, not the file, at any density: GAME.DATs of 64
// MiB to 1 GiB with lists of 10^3 records, and 256 MiB with 10^5, spread
// over them (ZELVIK_PAGE_CASES, "MiB:records,...", to choose others, such
// as 256:1e6, 1024:1e5 and 1024:1e6: bench/page.sh runs those), updated through the menu, in a browser with
// a profile on disk (of this test's own), as a player's is. Printed: the
// renderer's peak above the tab at rest, and the time from the answer to
// the verdict beside the console programs' on the same files
// (zelvik-list backup, then zelvik-update) and beside the time the same
// browser takes to copy the file once. Figures, not a verdict: a time
// bound belongs to the benchmark.
test('memory and time that follow the list: spread lists on 64 MiB to 1 GiB', async () => {
  const cases = (process.env.ZELVIK_PAGE_CASES || '64:1e3,256:1e3,1024:1e3,256:1e5').split(',').filter(Boolean)
    .map((c) => c.split(':').map(Number));
  // And a made list, whose trailer makes the check hash the whole file:
  // ZELVIK_PAGE_MADE_SIZES, in MiB.
  const made = (process.env.ZELVIK_PAGE_MADE_SIZES ?? '256').split(',').filter(Boolean).map(Number);
  const profile = await mkdtemp(path.join(tmpdir(), 'zelvik-page-profile-'));
  const context = await chromium.launchPersistentContext(profile, { executablePath: chromiumPath(),
    args: ['--disable-gpu', '--no-first-run', '--disable-background-networking', '--disable-component-update'] });
  try {
  const page = await reopen(context);
  for (const [mib, records, trailer] of [...cases.map(([m, r]) => [m, r, false]), ...made.map((m) => [m, 1000, true])]) {
    const n = mib * 1048576;
    const positions = Array.from({ length: records }, (_, k) => 1 + Math.floor((k * (n - 2)) / records));
    // Offset words of two characters and eight hex digits: positions past 16 MiB.
    const lines = [];
    for (const p of positions) {
      lines.push(`${hex(p, 10)}: ${hex((p * 31 + 7) & 255, 2)} ${hex(((p * 31 + 7) & 255) ^ 0xa5, 2)}\r\n`);
    }
    let list = lines.join('');
    lines.length = 0;
    if (trailer) {
      // The trailer zelvik-list make writes: the digests of the file before
      // and after, hashed here in parts as the page writes the file.
      const part = pattern(8 << 20);
      const from = createHash('sha256'), to = createHash('sha256');
      for (let a = 0, k = 0; a < n; a += part.length) {
        const bytes = part.subarray(0, Math.min(part.length, n - a));
        from.update(bytes);
        const changed = Uint8Array.from(bytes);
        for (; k < records && positions[k] < a + bytes.length; ++k) changed[positions[k] - a] ^= 0xa5;
        to.update(changed);
      }
      list += `${hex(0, 10)}: 00 00\r\n; from ${n} bytes sha256 ${from.digest('hex')}\r\n` +
              `; to ${n} bytes sha256 ${to.digest('hex')}\r\n; made by zelvik-list 1.0.0\r\n`;
    }
    const native = trailer ? null : await consoleBackupAndUpdate(n, list, positions);
    await writeFolder(page, 'big', n, list);
    const copyMs = await page.evaluate(async () => {
      const root = await navigator.storage.getDirectory();
      const dir = await root.getDirectoryHandle('big');
      let w;
      // One copy of the file by this browser, the floor of a write: the
      // middle of three, for one alone varies by a third from run to run.
      const file = await (await dir.getFileHandle('game.dat')).getFile();
      const took = [];
      for (let k = 0; k < 3; ++k) {
        const t = performance.now();
        w = await (await root.getFileHandle('copy.dat', { create: true })).createWritable();
        await w.write(file);
        await w.close();
        took.push(performance.now() - t);
        await root.removeEntry('copy.dat');
      }
      window.writes.log.length = 0;
      return took.sort((a, b) => a - b)[1];
    });
    list = null;
    const peak = await peakWatch(page, await renderers(profile));
    const checkStart = Date.now();
    await chooseFolder(page, 'big');
    await waitForRun(page);
    const checkTook = Date.now() - checkStart;
    if (trailer) {
      assert.ok((await consoleText(page)).includes('GAME.DAT is byte for byte the file this list was made from'),
                await consoleText(page));
    }
    await page.click('#update');
    await page.waitForSelector('#menu:not([hidden])');
    await page.fill('#answer', '2');
    const start = Date.now();
    await page.press('#answer', 'Enter');
    await waitForConsole(page, 'Update finished.');
    await waitForRun(page);
    const took = Date.now() - start;
    const grown = await peak();
    assert.equal(await verdict(page), done + madeBackup);
    // Every listed byte, and a few of the bytes around them, in both files.
    const [got, bak] = await page.evaluate(async (positions) => {
      const dir = await (await navigator.storage.getDirectory()).getDirectoryHandle('big');
      const at = async (name) => {
        const file = await (await dir.getFileHandle(name)).getFile();
        const out = [];
        const part = 8 << 20;
        for (let a = 0, k = 0; a < file.size; a += part) {
          // (With the byte after the part, for the last position in it.)
          const bytes = new Uint8Array(await file.slice(a, a + part + 1).arrayBuffer());
          for (; k < positions.length && positions[k] < a + part; ++k) {
            const p = positions[k] - a;
            out.push(bytes[p], p + 1 < bytes.length ? bytes[p + 1] : -1);
          }
        }
        return [file.size, out];
      };
      return [await at('game.dat'), await at('GAME.BAK')];
    }, positions);
    const around = (changed) => positions.flatMap((p) => [((p * 31 + 7) & 255) ^ (changed ? 0xa5 : 0),
                                                         p + 1 < n ? ((p + 1) * 31 + 7) & 255 : -1]);
    const [updated, before] = [around(true), around(false)];
    assert.equal(got[0], n);
    assert.ok(got[1].length === updated.length && got[1].every((v, i) => v === updated[i]), 'GAME.DAT updated');
    assert.equal(bak[0], n);
    assert.ok(bak[1].length === before.length && bak[1].every((v, i) => v === before[i]), 'GAME.BAK as it was');
    const mb = (x) => (x / 1048576).toFixed(1) + ' MiB';
    const times = (x) => (native ? `, ${(took / native).toFixed(2)} times the console's ${native.toFixed(0)} ms` : '');
    console.log(`${mib} MiB GAME.DAT, ${records} records${trailer ? ' of a made list (its trailer hashed in the check)' : ''}, ` +
      `through the menu: peak ${grown === null ? 'not readable here' : mb(grown)} above the tab at rest; ` +
      `${took} ms from the answer to the verdict${times(took)}; one copy of the file ${copyMs.toFixed(0)} ms ` +
      `(${(took / copyMs).toFixed(2)} times); the check ${checkTook} ms (${(checkTook / copyMs).toFixed(2)} times)`);
    await page.evaluate(() => navigator.storage.getDirectory().then((r) => r.removeEntry('big', { recursive: true })));
  }
  } finally {
    await context.close();
    await rm(profile, { recursive: true, force: true });
  }
});

// The console programs on the same files, as a careful player runs them:
// zelvik-list backup, then zelvik-update answering the menu with 2. The
// middle of three, in ms, each on a fresh GAME.DAT in a folder of this
// test's own; null where the console programs are not built.
async function consoleBackupAndUpdate(n, list, positions) {
  const nativeList = path.join(path.dirname(nativeUpdate), 'zelvik-list');
  try {
    await access(nativeUpdate);
    await access(nativeList);
  } catch (e) {
    return null;
  }
  const dir = await mkdtemp(path.join(tmpdir(), 'zelvik-page-console-'));
  try {
    await writeFile(path.join(dir, 'changes.118'), list);
    const part = pattern(8 << 20);
    const times = [];
    for (let k = 0; k < 3; ++k) {
      for (const name of await readdir(dir)) if (name.toLowerCase() === 'game.bak') await rm(path.join(dir, name));
      const fd = await open(path.join(dir, 'game.dat'), 'w');
      for (let a = 0; a < n; a += part.length) await fd.write(part.subarray(0, Math.min(part.length, n - a)));
      await fd.close();
      const t = process.hrtime.bigint();
      const b = spawnSync(nativeList, ['backup'], { cwd: dir, input: '' });
      const u = spawnSync(nativeUpdate, [], { cwd: dir, input: '2\n' });
      times.push(Number(process.hrtime.bigint() - t) / 1e6);
      assert.equal(b.status, 0, String(b.stdout));
      assert.match(String(b.stdout), /^made /, String(b.stdout));
      assert.equal(u.status, 0, String(u.stdout));
    }
    const fd = await open(path.join(dir, 'game.dat'), 'r');
    const one = Buffer.alloc(1);
    for (const p of [positions[0], positions[positions.length - 1]]) {
      await fd.read(one, 0, 1, p);
      assert.equal(one[0], ((p * 31 + 7) & 255) ^ 0xa5);
    }
    await fd.close();
    return times.sort((a, b) => a - b)[1];
  } finally {
    await rm(dir, { recursive: true, force: true });
  }
}

// A list made from a 256 MiB pair with 10^3 differences spread over it
// (ZELVIK_PAGE_MAKE_MIB for another length): the files are read side by
// side in parts and only their differences kept, so memory follows those,
// not the files. Printed: the renderer's peak above the tab at rest, and
// the time beside the console's zelvik-list make on the same files; held
// to 64 MiB. The list is the console's, byte for byte.
test('memory that follows the differences: a list made from a 256 MiB pair', async () => {
  const mib = Number(process.env.ZELVIK_PAGE_MAKE_MIB || 256);
  const n = mib * 1048576;
  const differences = 1000;
  const dir = await mkdtemp(path.join(tmpdir(), 'zelvik-page-make-'));
  const profile = await mkdtemp(path.join(tmpdir(), 'zelvik-page-profile-'));
  const context = await chromium.launchPersistentContext(profile, { executablePath: chromiumPath(),
    args: ['--disable-gpu', '--no-first-run', '--disable-background-networking', '--disable-component-update'],
    acceptDownloads: true });
  try {
    // Both files written in parts, the changed one with a byte of every
    // n / 10^3 changed.
    const part = pattern(8 << 20);
    const files = ['old.dat', 'new.dat'].map((name) => path.join(dir, name));
    const [o, w] = await Promise.all(files.map((f) => open(f, 'w')));
    for (let a = 0, k = 0; a < n; a += part.length) {
      const bytes = part.subarray(0, Math.min(part.length, n - a));
      await o.write(bytes);
      const changed = Uint8Array.from(bytes);
      for (let p; k < differences && (p = 1 + Math.floor((k * (n - 2)) / differences)) < a + bytes.length; ++k) {
        changed[p - a] ^= 0xa5;
      }
      await w.write(changed);
    }
    await Promise.all([o.close(), w.close()]);
    const nativeList = path.join(path.dirname(nativeUpdate), 'zelvik-list');
    let native = null, nativeMs = null;
    try {
      await access(nativeList);
      const t = process.hrtime.bigint();
      const r = spawnSync(nativeList, ['make', 'old.dat', 'new.dat'], { cwd: dir, maxBuffer: 1 << 24 });
      nativeMs = Number(process.hrtime.bigint() - t) / 1e6;
      assert.equal(r.status, 0, r.stderr.toString());
      native = new Uint8Array(r.stdout);
    } catch (e) {
      if (e.code !== 'ENOENT') throw e;
    }
    const page = await reopen(context);
    await page.click('#make-join summary');
    await page.setInputFiles('#make-old', files[0]);
    await page.setInputFiles('#make-new', files[1]);
    const peak = await peakWatch(page, await renderers(profile));
    const start = Date.now();
    await page.click('#make');
    await page.waitForFunction(() => document.getElementById('lists-verdict').textContent !== '' &&
                                     !document.getElementById('make').disabled, null, { timeout: 120000 });
    const took = Date.now() - start;
    const grown = await peak();
    const [download] = await Promise.all([page.waitForEvent('download'), page.click('#lists-download-link')]);
    const list = new Uint8Array(await readFile(await download.path()));
    if (native) assert.deepEqual(list, native, 'the console\'s list');
    const mb = (x) => (x / 1048576).toFixed(1) + ' MiB';
    console.log(`a list made from a ${mib} MiB pair with ${differences} differences: peak ` +
      `${grown === null ? 'not readable here' : mb(grown)} above the tab at rest; ${took} ms` +
      (nativeMs === null ? '' : `, the console's zelvik-list make ${nativeMs.toFixed(0)} ms`));
    if (grown !== null) assert.ok(grown <= 64 * 1048576, `the page peaked at ${mb(grown)} above the tab at rest`);
  } finally {
    await context.close();
    await rm(profile, { recursive: true, force: true });
    await rm(dir, { recursive: true, force: true });
  }
});
