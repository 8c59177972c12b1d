// The page in headless Chromium, driven by playwright-core. A directory
// picker cannot be clicked in a headless browser, so each test hands the
// page a folder of the origin-private file system, which has the same
// interface; that needs a secure origin with storage, so the page is
// served on 127.0.0.1 by a small server that the test starts and stops.
//
//   ZELVIK_PAGE   the folder of the built page (index.html, app.js, cores)
//   CHROMIUM      the browser (default: chromium on PATH)
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { createServer } from 'node:http';
import { readFile, mkdtemp, rm, copyFile } from 'node:fs/promises';
import { execFileSync } from 'node:child_process';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { pathToFileURL } from 'node:url';
import { chromium } from 'playwright-core';

const pageDir = process.env.ZELVIK_PAGE;
if (!pageDir) throw new Error('ZELVIK_PAGE names the built page');
const len118 = 1212321;
const types = { '.html': 'text/html', '.js': 'text/javascript', '.css': 'text/css' };

let server, origin, browser;

function chromiumPath() {
  if (process.env.CHROMIUM) return process.env.CHROMIUM;
  return execFileSync('sh', ['-c', 'command -v chromium || command -v chromium-browser'], { encoding: 'utf8' }).trim();
}

before(async () => {
  server = createServer(async (req, res) => {
    const name = path.basename(new URL(req.url, 'http://x').pathname) || 'index.html';
    try {
      const body = await readFile(path.join(pageDir, name));
      res.writeHead(200, { 'content-type': types[path.extname(name)] || 'application/octet-stream' });
      res.end(body);
    } catch {
      res.writeHead(404);
      res.end();
    }
  });
  await new Promise((r) => server.listen(0, '127.0.0.1', r));
  origin = `http://127.0.0.1:${server.address().port}`;
  browser = await chromium.launch({
    executablePath: chromiumPath(),
    args: ['--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking',
           '--disable-component-update', '--disable-sync'],
  });
});

after(async () => {
  await browser?.close();
  await new Promise((r) => server.close(r));
});

// The bytes of a fresh GAME.DAT: a pattern in which every change shows.
function pattern(n) {
  const b = new Uint8Array(n);
  for (let i = 0; i < n; ++i) b[i] = (i * 31 + 7) & 255;
  return b;
}

function hex(v, digits) { return v.toString(16).toUpperCase().padStart(digits, '0'); }

function listOf(changes, present = (pos) => (pos * 31 + 7) & 255) {
  return changes.map(([pos, v]) => `${hex(pos, 8)}: ${hex(present(pos), 2)} ${hex(v, 2)}\r\n`).join('');
}

function withChanges(bytes, changes) {
  const b = Uint8Array.from(bytes);
  for (const [pos, v] of changes) b[pos] = v;
  return b;
}

// Put into the page before its own scripts: logs every writable opened on
// a file and every write and close through one, and fails the step a test
// names in window.writes.fail ({ open: true }, { write: N } for the Nth
// write, { close: true }) as a full disk or a withdrawn right would, so that
// the file stays as it was.
function writeSpy() {
  const writes = { log: [], fail: {}, n: 0 };
  window.writes = writes;
  const handle = FileSystemFileHandle.prototype;
  const stream = FileSystemWritableFileStream.prototype;
  const { createWritable } = handle;
  const { write, close } = stream;
  const full = () => new DOMException('The disk is full.', 'QuotaExceededError');
  handle.createWritable = async function (...args) {
    writes.log.push('open ' + this.name);
    if (writes.fail.open) throw full();
    return createWritable.apply(this, args);
  };
  stream.write = async function (...args) {
    writes.log.push('write');
    if (++writes.n === writes.fail.write) throw full();
    return write.apply(this, args);
  };
  stream.close = async function () {
    writes.log.push('close');
    if (writes.fail.close) throw full();
    return close.apply(this);
  };
}

// What went through writables since the folder was filled (or since the
// last fault was set).
const writeLog = (page) => page.evaluate(() => window.writes.log);
const setWriteFault = (page, fail) => page.evaluate((fail) => Object.assign(window.writes, { fail, log: [], n: 0 }), fail);

// A page with a fresh origin-private folder holding the given files, every
// request it makes recorded.
async function openPage(files, { noPicker = false } = {}) {
  const context = await browser.newContext({ acceptDownloads: true });
  const page = await context.newPage();
  const requests = [];
  page.on('request', (r) => requests.push(r.url()));
  if (noPicker) await page.addInitScript(() => { delete window.showDirectoryPicker; });
  await page.addInitScript(writeSpy);
  await page.goto(origin + '/index.html');
  // Bytes cross into the page as base64, which is quick for a megabyte.
  await page.evaluate(async (files) => {
    const root = await navigator.storage.getDirectory();
    for (const [name, b64] of Object.entries(files)) {
      const bytes = Uint8Array.from(atob(b64), (c) => c.charCodeAt(0));
      const w = await (await root.getFileHandle(name, { create: true })).createWritable();
      await w.write(bytes);
      await w.close();
    }
    window.writes.log.length = 0;
  }, Object.fromEntries(Object.entries(files).map(([k, v]) => [k, Buffer.from(v).toString('base64')])));
  return { page, context, requests };
}

async function chooseFolder(page) {
  await page.evaluate(async () => window.zelvik.openFolder(await navigator.storage.getDirectory()));
}

async function fileBytes(page, name) {
  const b64 = await page.evaluate(async (name) => {
    const root = await navigator.storage.getDirectory();
    const f = await (await root.getFileHandle(name)).getFile();
    const bytes = new Uint8Array(await f.arrayBuffer());
    let s = '';
    for (let i = 0; i < bytes.length; i += 0x8000) s += String.fromCharCode(...bytes.subarray(i, i + 0x8000));
    return btoa(s);
  }, name);
  return new Uint8Array(Buffer.from(b64, 'base64'));
}

const consoleText = (page) => page.locator('#console').textContent();
const verdict = (page) => page.locator('#verdict').textContent();

async function waitForConsole(page, text) {
  await page.waitForFunction((t) => document.getElementById('console').textContent.includes(t), text);
}

const checking = 'Checking your Zelvik-Version:\n';
const changes = [[0x1f0, 0x5e], [0x1f1, 0x4f], [0x12345, 0xff]];

test('typical run with upper-case names: check, update by keyboard, undo', async () => {
  const dat = pattern(len118);
  const { page, context, requests } = await openPage({ 'GAME.DAT': dat, 'CHANGES.118': new TextEncoder().encode(listOf(changes)) });
  await chooseFolder(page);
  await waitForConsole(page, 'changes.118: fits: zelvik-update will change 3 bytes');
  assert.deepEqual(await fileBytes(page, 'GAME.DAT'), dat, 'the check writes nothing');
  // The update button has the focus: Enter starts it.
  assert.equal(await page.evaluate(() => document.activeElement.id), 'update');
  const start = Date.now();
  await page.keyboard.press('Enter');
  await waitForConsole(page, 'Update finished.');
  const took = Date.now() - start;
  assert.ok((await consoleText(page)).includes('$ zelvik-update\n' + checking + 'Version 1.18 found.\nUpdate finished.\n'));
  assert.deepEqual(await fileBytes(page, 'GAME.DAT'), withChanges(dat, changes));
  console.log(`typical update in the page: ${took} ms from the key press to "Update finished."`);
  if (process.env.ZELVIK_SCREENSHOT) await page.screenshot({ path: process.env.ZELVIK_SCREENSHOT, fullPage: true });

  await page.click('#undo');
  await waitForConsole(page, 'game.dat: restored 3 bytes from changes.118');
  assert.deepEqual(await fileBytes(page, 'GAME.DAT'), dat);
  // Only the page's own files were asked for.
  for (const url of requests) assert.ok(url.startsWith(origin + '/'), `a request left the page: ${url}`);
  await context.close();
});

// Only the runs of changed bytes are written back: every byte of each run
// must reach GAME.DAT, and undo must take each one back. Offset 0 ends a
// list, so byte 1 is the first one a list can change.
const lastByte = len118 - 1;
for (const [name, positions] of [
  ['adjacent changes: one run of two', [0x200, 0x201]],
  ['changes one apart: three runs', [0x200, 0x202, 0x204]],
  ['a change at byte 1 and one a byte apart from it', [1, 3]],
  ['a change at the last byte, a byte apart from a run before it', [lastByte - 3, lastByte - 2, lastByte]],
  ['a run that ends at the last byte', [lastByte - 1, lastByte]],
]) {
  test(`write-back: ${name}`, async () => {
    const dat = pattern(len118);
    const written = positions.map((pos) => [pos, dat[pos] ^ 0xa5]);
    const { page, context } = await openPage({ 'game.dat': dat, 'changes.118': new TextEncoder().encode(listOf(written)) });
    await chooseFolder(page);
    await waitForConsole(page, `changes.118: fits: zelvik-update will change ${positions.length} bytes`);
    await page.click('#update');
    await waitForConsole(page, 'Update finished.');
    assert.deepEqual(await fileBytes(page, 'game.dat'), withChanges(dat, written));
    await page.click('#undo');
    await waitForConsole(page, `game.dat: restored ${positions.length} bytes from changes.118`);
    assert.deepEqual(await fileBytes(page, 'game.dat'), dat);
    await context.close();
  });
}

test('the menu, when the length is not a known one', async () => {
  const dat = pattern(5000);
  const { page, context } = await openPage({ 'game.dat': dat, 'changes.118': new TextEncoder().encode(listOf([[0x10, 0x11]])) });
  await chooseFolder(page);
  await waitForConsole(page, 'changes.118: fits');
  await page.click('#update');
  await page.waitForSelector('#menu:not([hidden])');
  // The page asks first, from the release table, and runs the updater once
  // with the answer: nothing of it has run yet.
  assert.ok((await consoleText(page)).endsWith('$ zelvik-update\n'));
  assert.deepEqual(await page.locator('#menu-rows li').allTextContents(), [
    '1: release 1.07 (GAME.DAT of 1,206,037 bytes)', '2: release 1.18 (GAME.DAT of 1,212,321 bytes)',
    '3: release 1.19 (GAME.DAT of 1,212,837 bytes)']);
  assert.equal(await page.evaluate(() => document.activeElement.id), 'answer');
  await page.keyboard.type('2');
  await page.keyboard.press('Enter');
  await waitForConsole(page, 'Update finished.');
  // The whole run, the answer shown where the updater read it.
  assert.ok((await consoleText(page)).endsWith('$ zelvik-update\n' +
    checking + 'Hmm... compatible version not found...\n\nWhich Zelvik-Version do you have?\n' +
    '1.. Version 1.07 engl.\n2.. Version 1.18 engl.\n3.. Version 1.19 engl.\n0.. none of that.. abort.\n\nYour choice: ' +
    '2\nUpdate finished.\n\n'));
  assert.deepEqual(await fileBytes(page, 'game.dat'), withChanges(dat, [[0x10, 0x11]]));
  await context.close();
});

// Three lists beside a GAME.DAT of no known length: the answer to the menu
// picks the list the update writes, and undo then takes back that list.
// The answer is the number of a line ("1.19" counts as 1); 0 stops.
for (const [answer, list] of [['2', 'changes.118'], ['1.19', 'changes.107'], ['0', null]]) {
  test(`the menu answered ${answer}: ${list ? `${list} written, and undone` : 'nothing written'}`, async () => {
    const dat = pattern(5000);
    const lists = { 'changes.107': [0x10], 'changes.118': [0x20, 0x22], 'changes.119': [0x30, 0x32, 0x34] };
    const written = (name) => lists[name].map((pos) => [pos, dat[pos] ^ 0x5a]);
    const { page, context } = await openPage({ 'game.dat': dat,
      ...Object.fromEntries(Object.keys(lists).map((name) => [name, new TextEncoder().encode(listOf(written(name)))])) });
    await chooseFolder(page);
    await waitForConsole(page, 'changes.119 fits game.dat');
    await page.click('#update');
    await page.waitForSelector('#menu:not([hidden])');
    await page.fill('#answer', answer);
    await page.press('#answer', 'Enter');
    if (!list) {
      await waitForConsole(page, 'Installation aborted.');
      assert.ok((await consoleText(page)).endsWith('Your choice: 0\n\nInstallation aborted.\n\n\n'));
      assert.equal(await verdict(page), 'Nothing was written: see the message above.');
      assert.deepEqual(await writeLog(page), [], 'no writable was opened on GAME.DAT');
      assert.deepEqual(await fileBytes(page, 'game.dat'), dat);
      await context.close();
      return;
    }
    await waitForConsole(page, 'Update finished.');
    assert.ok((await consoleText(page)).endsWith(`Your choice: ${answer}\nUpdate finished.\n\n`));
    assert.deepEqual(await fileBytes(page, 'game.dat'), withChanges(dat, written(list)));
    await page.click('#undo');
    await waitForConsole(page, 'game.dat: restored');
    assert.ok((await consoleText(page)).endsWith(`$ zelvik-list undo ${list}\n` +
      `game.dat: restored ${written(list).length} byte${written(list).length === 1 ? '' : 's'} from ${list}\n\n`));
    assert.equal(await verdict(page), 'Done: GAME.DAT in your folder is written.');
    assert.deepEqual(await fileBytes(page, 'game.dat'), dat);
    await context.close();
  });
}

test('a refused list changes nothing', async () => {
  const dat = pattern(len118);
  const { page, context } = await openPage({ 'game.dat': dat, 'changes.118': new TextEncoder().encode('00127FA1: 00 11\r\n') });
  await chooseFolder(page);
  await waitForConsole(page, 'changes.118: refused');
  assert.equal(await verdict(page), 'The check says: changes.118: refused: zelvik-update would stop and ' +
    'change nothing, since an offset lies at or past the end of GAME.DAT (1,212,321 bytes): "00127FA1:". ' +
    'Updating may write wrong bytes into GAME.DAT; do it only if you are sure. Nothing has been written yet.');
  assert.equal(await page.locator('#update').textContent(), 'Update GAME.DAT anyway');
  await page.click('#update');
  await waitForConsole(page, 'Installation aborted.');
  assert.ok((await consoleText(page)).includes('\nERROR in reading DAT-file: changes.118\n' +
    'Offset at or past the end of GAME.DAT (1212321 bytes): "00127FA1:"\nInstallation aborted.\n'));
  assert.equal(await verdict(page), 'Nothing was written: see the message above.');
  assert.deepEqual(await writeLog(page), [], 'no writable was opened on GAME.DAT');
  assert.deepEqual(await fileBytes(page, 'game.dat'), dat);
  await context.close();
});

test('a list that does not fit: the verdict first, nothing written unless confirmed', async () => {
  const dat = pattern(len118);
  const list = listOf(changes, () => 0);  // present values that are not the file's
  const { page, context } = await openPage({ 'game.dat': dat, 'changes.118': new TextEncoder().encode(list) });
  await chooseFolder(page);
  await waitForConsole(page, 'changes.118: does not fit');
  assert.equal(await verdict(page), 'The check says: changes.118: does not fit: 3 positions hold neither ' +
    'the present nor the new value, so game.dat is not the file this list was made for; zelvik-update ' +
    'would write wrong bytes. Updating may write wrong bytes into GAME.DAT; do it only if you are sure. ' +
    'Nothing has been written yet.');
  assert.equal(await page.locator('#update').textContent(), 'Update GAME.DAT anyway');
  assert.deepEqual(await fileBytes(page, 'game.dat'), dat);
  await page.click('#update');  // confirmed
  await waitForConsole(page, 'Update finished.');
  assert.ok((await consoleText(page)).endsWith('$ zelvik-update\n' + checking + 'Version 1.18 found.\nUpdate finished.\n\n'));
  assert.equal(await verdict(page), 'Done: GAME.DAT in your folder is written.');
  assert.deepEqual(await fileBytes(page, 'game.dat'), withChanges(dat, changes));
  await context.close();
});

// A write into GAME.DAT that fails (no room, the right withdrawn) at any
// step: the page says so and that GAME.DAT is as it was, which it is, and
// does not say the update or undo is done; once the cause is gone, the
// same button finishes the job.
for (const [action, step, fail] of [
  ['update', 'opening GAME.DAT for writing', { open: true }],
  ['update', 'the first write', { write: 1 }],
  ['update', 'the write of the second run', { write: 2 }],
  ['update', 'the close that puts the bytes in place', { close: true }],
  ['undo', 'the first write', { write: 1 }],
]) {
  test(`${action}: ${step} fails, GAME.DAT is as it was`, async () => {
    const dat = pattern(len118);
    const updated = withChanges(dat, changes);
    const { page, context } = await openPage({ 'game.dat': dat, 'changes.118': new TextEncoder().encode(listOf(changes)) });
    await chooseFolder(page);
    await waitForConsole(page, 'changes.118: fits');
    if (action === 'undo') {
      await page.click('#update');
      await waitForConsole(page, 'Update finished.');
    }
    const [before, after, said, done] = action === 'update'
      ? [dat, updated, '$ zelvik-update\n' + checking + 'Version 1.18 found.\n', 'Update finished.']
      : [updated, dat, '$ zelvik-list undo changes.118\n', 'game.dat: restored 3 bytes from changes.118'];
    await setWriteFault(page, fail);
    const shownBefore = (await consoleText(page)).length;
    await page.click('#' + action);
    await waitForConsole(page, 'could not write GAME.DAT');
    assert.equal((await consoleText(page)).slice(shownBefore),
      said + '\n(the page could not write GAME.DAT: it is as it was)\n\n');
    assert.equal(await verdict(page), 'GAME.DAT could not be written and is as it was. Check that the folder ' +
      'may be written, and try again.');
    assert.deepEqual(await fileBytes(page, 'game.dat'), before);

    await setWriteFault(page, {});
    await page.click('#' + action);
    await waitForConsole(page, done);
    assert.equal(await verdict(page), 'Done: GAME.DAT in your folder is written.');
    assert.deepEqual(await fileBytes(page, 'game.dat'), after);
    await context.close();
  });
}

test('without a directory picker: the files chosen, the new GAME.DAT downloaded', async () => {
  const dir = await mkdtemp(path.join(tmpdir(), 'zelvik-page-'));
  try {
    const dat = pattern(len118);
    const { writeFile } = await import('node:fs/promises');
    await writeFile(path.join(dir, 'GAME.DAT'), dat);
    await writeFile(path.join(dir, 'changes.118'), listOf(changes));
    const { page, context } = await openPage({}, { noPicker: true });
    assert.equal(await page.locator('#pick-folder').isVisible(), false);
    await page.setInputFiles('#game-file', path.join(dir, 'GAME.DAT'));
    await page.setInputFiles('#list-file', path.join(dir, 'changes.118'));
    await page.click('#use-files');
    await waitForConsole(page, 'fits: zelvik-update will change 3 bytes');
    await page.click('#update');
    await waitForConsole(page, 'Update finished.');
    const [download] = await Promise.all([page.waitForEvent('download'), page.click('#download-link')]);
    assert.equal(download.suggestedFilename(), 'GAME.DAT');
    const got = await readFile(await download.path());
    assert.deepEqual(new Uint8Array(got), withChanges(dat, changes));
    await context.close();
  } finally {
    await rm(dir, { recursive: true, force: true });
  }
});

test('opened from a file, the page runs its core with no request', async () => {
  const dir = await mkdtemp(path.join(tmpdir(), 'zelvik-page-'));
  try {
    for (const f of ['index.html', 'app.js', 'style.css', 'zelvik-update-web.js', 'zelvik-list-web.js'])
      await copyFile(path.join(pageDir, f), path.join(dir, f));
    const { writeFile } = await import('node:fs/promises');
    await writeFile(path.join(dir, 'GAME.DAT'), pattern(len118));
    await writeFile(path.join(dir, 'changes.118'), listOf(changes));
    const context = await browser.newContext();
    const page = await context.newPage();
    const requests = [];
    page.on('request', (r) => requests.push(r.url()));
    await page.goto(pathToFileURL(path.join(dir, 'index.html')).href);
    await page.click('#file-choice summary');
    await page.setInputFiles('#game-file', path.join(dir, 'GAME.DAT'));
    await page.setInputFiles('#list-file', path.join(dir, 'changes.118'));
    await page.click('#use-files');
    await waitForConsole(page, 'fits: zelvik-update will change 3 bytes');
    for (const url of requests) assert.ok(url.startsWith('file://'), `a request left the page: ${url}`);
    await context.close();
  } finally {
    await rm(dir, { recursive: true, force: true });
  }
});

test('readable at 200 % zoom: one column, no sideways scrolling', async () => {
  // 200 % zoom of a 1280-pixel window leaves 640 CSS pixels.
  const context = await browser.newContext({ viewport: { width: 640, height: 800 }, deviceScaleFactor: 2 });
  const page = await context.newPage();
  await page.goto(origin + '/index.html');
  const [scroll, client] = await page.evaluate(() => [document.documentElement.scrollWidth, document.documentElement.clientWidth]);
  assert.ok(scroll <= client, `the page is ${scroll} px wide in a ${client} px window`);
  await context.close();
});
