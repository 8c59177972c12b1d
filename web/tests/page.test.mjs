// The page in headless Chromium, driven by playwright-core. A directory
// picker cannot be clicked in a headless browser, so each test hands the
// page a folder of the origin-private file system, which has the same
// interface; that needs a secure origin with storage, so the page is
// served on 127.0.0.1 by a small server that the test starts and stops.
//
//   ZELVIK_PAGE           the folder of the built page (index.html, app.js,
//                         cores); the Node build of the programs lies in
//                         the folder above it
//   CHROMIUM              the browser (default: chromium on PATH)
//   ZELVIK_NATIVE_UPDATE  the console zelvik-update to time beside the page
//                         (default: build/zelvik-update of this checkout)
//   ZELVIK_SCREENSHOT     where to save a screenshot of the typical run
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { createServer } from 'node:http';
import { readFile, writeFile, mkdtemp, rm, copyFile, access, readdir, open } from 'node:fs/promises';
import { execFileSync, spawnSync } from 'node:child_process';
import { createHash } from 'node:crypto';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { pathToFileURL, fileURLToPath } from 'node:url';
import { chromium } from 'playwright-core';

const pageDir = process.env.ZELVIK_PAGE;
if (!pageDir) throw new Error('ZELVIK_PAGE names the built page');
const testDir = path.dirname(fileURLToPath(import.meta.url));
const nodeList = path.join(pageDir, '..', 'zelvik-list.js');
const nativeUpdate = process.env.ZELVIK_NATIVE_UPDATE || path.join(testDir, '..', '..', 'build', 'zelvik-update');
const len118 = 1212321;
const len119 = 1212837;
const types = { '.html': 'text/html', '.js': 'text/javascript', '.css': 'text/css' };

let server, origin, browser, axeSource;
// Every request the server could not answer: a normal run asks for none.
const missed = [];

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
      missed.push(req.url);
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
  axeSource = await readFile(path.join(testDir, 'node_modules', 'axe-core', 'axe.min.js'), 'utf8');
});

after(async () => {
  await browser?.close();
  await new Promise((r) => server.close(r));
  assert.deepEqual(missed, [], 'the page asked for files it does not have');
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

const text = (s) => new TextEncoder().encode(s);

function withChanges(bytes, changes) {
  const b = Uint8Array.from(bytes);
  for (const [pos, v] of changes) b[pos] = v;
  return b;
}

// Put into the page before its own scripts: files of the origin-private
// file system read and written from the tests, as another tab or program
// would (not through the spy below).
function testFs() {
  const createWritable = FileSystemFileHandle.prototype.createWritable;
  const { write, close } = FileSystemWritableFileStream.prototype;
  const dirOf = async (parts, create) => {
    let d = await navigator.storage.getDirectory();
    for (const p of parts) d = await d.getDirectoryHandle(p, { create });
    return d;
  };
  const split = (p) => { const parts = p.split('/'); return [parts.slice(0, -1), parts[parts.length - 1]]; };
  const handle = async (p, create) => { const [dirs, name] = split(p); return (await dirOf(dirs, create)).getFileHandle(name, { create }); };
  window.testFs = {
    dir: (p) => dirOf(p ? p.split('/') : [], false),
    async write(p, b64) {
      const bytes = Uint8Array.from(atob(b64), (c) => c.charCodeAt(0));
      const w = await createWritable.call(await handle(p, true));
      await write.call(w, bytes);
      await close.call(w);
    },
    async read(p) {
      const bytes = new Uint8Array(await (await (await handle(p, false)).getFile()).arrayBuffer());
      let s = '';
      for (let i = 0; i < bytes.length; i += 0x8000) s += String.fromCharCode(...bytes.subarray(i, i + 0x8000));
      return btoa(s);
    },
    async exists(p) {
      try { await handle(p, false); return true; } catch (e) { return false; }
    },
    async remove(p) {
      const [dirs, name] = split(p);
      await (await dirOf(dirs, false)).removeEntry(name);
    },
  };
}

// Put into the page before its own scripts: logs every writable opened on
// a file ("open NAME", with " keep" when it starts from the file's bytes),
// every write ("write NAME POSITION+LENGTH", or "write NAME LENGTH" at the
// writable's cursor), close and rename ("move NAME NEW"); delays each
// write by window.writes.delay ms; fails the step that window.writes.fail
// names ({ open: true }, { write: N } for the Nth write, { close: true },
// { move: true }, into the file fail.name or any) with the error
// fail.error (a DOMException's name; default a full disk), as a full disk
// or a withdrawn right would, so that the file stays as it was; and holds
// the step whose log line is number window.writes.hold (from 0), or the
// first that starts with it where it is a text, forever, before it is
// done, setting window.writes.held, as a page left at that moment.
function writeSpy() {
  const writes = { log: [], fail: {}, n: 0, delay: 0, hold: null, held: false };
  window.writes = writes;
  const handle = FileSystemFileHandle.prototype;
  const stream = FileSystemWritableFileStream.prototype;
  const { createWritable } = handle;
  const { write, close } = stream;
  const names = new WeakMap();
  const error = () => new DOMException('The operation failed.', writes.fail.error || 'QuotaExceededError');
  const hits = (name) => !writes.fail.name || writes.fail.name === name;
  const log = async (line) => {
    writes.log.push(line);
    const held = typeof writes.hold === 'string' ? !writes.held && line.startsWith(writes.hold)
                                                 : writes.log.length - 1 === writes.hold;
    if (!held) return;
    writes.held = true;
    await new Promise(() => {});
  };
  const owner = Object.hasOwn(FileSystemFileHandle.prototype, 'move') ? FileSystemFileHandle.prototype
                                                                      : FileSystemHandle.prototype;
  const { move } = owner;
  owner.move = async function (...args) {
    await log(`move ${this.name} ${args[args.length - 1]}`);
    if (writes.fail.move && hits(this.name)) throw error();
    return move.apply(this, args);
  };
  handle.createWritable = async function (opts) {
    await log(`open ${this.name}${opts && opts.keepExistingData ? ' keep' : ''}`);
    if (writes.fail.open && hits(this.name)) throw error();
    const w = await createWritable.call(this, opts);
    names.set(w, this.name);
    return w;
  };
  stream.write = async function (data) {
    const name = names.get(this);
    const size = (d) => (d instanceof Blob ? d.size : d.byteLength);
    const at = data && data.type === 'write' ? `${data.position}+${size(data.data)}` : `${size(data)}`;
    await log(`write ${name} ${at}`);
    if (writes.delay) await new Promise((r) => setTimeout(r, writes.delay));
    if (hits(name) && ++writes.n === writes.fail.write) throw error();
    return write.call(this, data);
  };
  stream.close = async function () {
    await log(`close ${names.get(this)}`);
    if (writes.fail.close && hits(names.get(this))) throw error();
    return close.call(this);
  };
}

// What went through writables since the folder was filled (or since the
// last fault was set).
const writeLog = (page) => page.evaluate(() => window.writes.log);
const setWriteFault = (page, fail, delay = 0) =>
  page.evaluate(([fail, delay]) => Object.assign(window.writes, { fail, log: [], n: 0, delay }), [fail, delay]);

const b64 = (bytes) => Buffer.from(bytes).toString('base64');

// A page with a fresh origin-private folder holding the given files (a
// name may name a folder inside: "a/game.dat"). Every request it makes and
// every error in its console is recorded; done() closes it and checks
// that its console stayed quiet.
async function openPage(files, { noPicker = false, context: options = {} } = {}) {
  const context = await browser.newContext({ acceptDownloads: true, ...options });
  const page = await context.newPage();
  const requests = [];
  const errors = [];
  page.on('request', (r) => requests.push(r.url()));
  page.on('console', (m) => { if (m.type() === 'error' || m.type() === 'warning') errors.push(m.text()); });
  page.on('pageerror', (e) => errors.push(String(e)));
  if (noPicker) await page.addInitScript(() => { delete window.showDirectoryPicker; });
  await page.addInitScript(testFs);
  await page.addInitScript(writeSpy);
  await page.goto(origin + '/index.html');
  await putFiles(page, files);
  await page.evaluate(() => { window.writes.log.length = 0; });
  const done = async () => {
    await context.close();
    assert.deepEqual(errors, [], 'the console stayed quiet');
  };
  return { page, context, requests, errors, done };
}

// Another page on the same origin-private files: the player opening the
// page again after leaving it.
async function reopen(context) {
  const page = await context.newPage();
  await page.addInitScript(testFs);
  await page.addInitScript(writeSpy);
  await page.goto(origin + '/index.html');
  return page;
}

// Files written as another program or tab would write them.
async function putFiles(page, files) {
  for (const [name, bytes] of Object.entries(files)) await page.evaluate(([n, b]) => window.testFs.write(n, b), [name, b64(bytes)]);
}

// A file of n bytes of pattern(n) written in the page, in parts (too long
// to pass in one piece), and left out of the write log as the files of
// openPage are; and the SHA-256 of a file there, in hex.
const writeLong = (page, name, n) => page.evaluate(async ([name, n]) => {
  const part = new Uint8Array(8 << 20);
  for (let i = 0; i < part.length; ++i) part[i] = (i * 31 + 7) & 255;
  const root = await navigator.storage.getDirectory();
  const w = await (await root.getFileHandle(name, { create: true })).createWritable();
  for (let a = 0; a < n; a += part.length) await w.write(part.subarray(0, Math.min(part.length, n - a)));
  await w.close();
  window.writes.log.length = 0;
}, [name, n]);
const fileDigest = (page, name) => page.evaluate(async (name) => {
  const bytes = await (await (await (await navigator.storage.getDirectory()).getFileHandle(name)).getFile()).arrayBuffer();
  return [...new Uint8Array(await crypto.subtle.digest('SHA-256', bytes))].map((b) => b.toString(16).padStart(2, '0')).join('');
}, name);

// Leaves the page as the player does, confirming when it asks first:
// resolves, once it is closed, to the kind of dialog it showed, or null.
async function leave(page) {
  let asked = null;
  page.once('dialog', (d) => { asked = d.type(); d.accept(); });
  const closed = new Promise((resolve) => page.once('close', resolve));
  await page.close({ runBeforeUnload: true });
  await closed;
  return asked;
}

// Chooses the folder (the origin-private root, or a folder in it) as the
// picker would; resolves to 'busy' when the page refused it.
const chooseFolder = (page, sub = '') =>
  page.evaluate(async (sub) => window.zelvik.openFolder(await window.testFs.dir(sub)), sub);

async function fileBytes(page, name) {
  return new Uint8Array(Buffer.from(await page.evaluate((n) => window.testFs.read(n), name), 'base64'));
}

const exists = (page, name) => page.evaluate((n) => window.testFs.exists(n), name);
const consoleText = (page) => page.locator('#console').textContent();
const verdict = (page) => page.locator('#verdict').textContent();
const focused = (page) => page.evaluate(() => document.activeElement.id);
const disabled = (page, ids) => page.evaluate((ids) => ids.map((id) => document.getElementById(id).disabled), ids);
const controls = ['pick-folder', 'game-file', 'list-file', 'use-files', 'update', 'undo'];

// A wait that ends without the text says what the page showed instead.
async function waitForConsole(page, text) {
  try {
    await page.waitForFunction((t) => document.getElementById('console').textContent.includes(t), text);
  } catch (e) {
    const shown = await page.evaluate(() => ['console', 'verdict', 'progress-label'].map((id) =>
      `${id}: ${JSON.stringify(document.getElementById(id).textContent)}`).join('\n')).catch(() => '');
    e.message += `\nwaited for ${JSON.stringify(text)}; the page showed\n${shown}`;
    throw e;
  }
}

// Update asked for, the menu answered, and the run's end waited for.
async function updateWithAnswer(page, answer) {
  await answerMenu(page, answer);
  await waitForConsole(page, 'Update finished.');
  await waitForRun(page);
}

// Update GAME.DAT clicked and its menu answered, as the player does.
async function answerMenu(page, answer) {
  await page.click('#update');
  await page.waitForSelector('#menu:not([hidden])');
  await page.fill('#answer', answer);
  await page.press('#answer', 'Enter');
}

// The end of a run: its verdict is set and the page takes input again.
async function waitForRun(page) {
  await page.waitForFunction(() => document.getElementById('verdict').textContent !== '' &&
                                   !document.getElementById('pick-folder').disabled);
}

// axe-core finds nothing in the page as it is now.
async function axeClean(page, state) {
  if (!(await page.evaluate(() => typeof window.axe === 'object'))) await page.evaluate(axeSource);
  const found = await page.evaluate(async () => (await window.axe.run(document)).violations
    .map((v) => `${v.id}: ${v.nodes.map((n) => n.target.join(' ')).join(', ')}`));
  assert.deepEqual(found, [], `axe-core finds nothing ${state}`);
}

// What a program of the Node build prints (standard output and error, in
// order) when run in a fresh folder holding files.
async function consoleRun(script, args, files, input = '') {
  const dir = await mkdtemp(path.join(tmpdir(), 'zelvik-page-'));
  try {
    for (const [name, bytes] of Object.entries(files)) await writeFile(path.join(dir, name), bytes);
    const r = spawnSync('sh', ['-c', 'exec node "$0" "$@" 2>&1', script, ...args], { cwd: dir, encoding: 'latin1', input });
    return r.stdout;
  } finally {
    await rm(dir, { recursive: true, force: true });
  }
}

// What a program of the Node build writes to standard output alone, run
// in a fresh folder holding files.
async function consoleRunFiles(script, args, files) {
  const dir = await mkdtemp(path.join(tmpdir(), 'zelvik-page-'));
  try {
    for (const [name, bytes] of Object.entries(files)) await writeFile(path.join(dir, name), bytes);
    const r = spawnSync('node', [script, ...args], { cwd: dir, encoding: 'latin1' });
    assert.equal(r.status, 0, r.stderr);
    return r.stdout;
  } finally {
    await rm(dir, { recursive: true, force: true });
  }
}

const checking = 'Checking your Zelvik-Version:\n';
const changes = [[0x1f0, 0x5e], [0x1f1, 0x4f], [0x12345, 0xff]];
const done = 'Done: GAME.DAT in your folder is written.';
const undone = (list) => `Done: ${list} is undone; GAME.DAT in your folder is written.`;
const madeBackup = ' Before writing, the page made GAME.BAK, a copy of GAME.DAT as it was.';
// The writes of a backup of n bytes: GAME.BAK.tmp whole, then renamed.
const backupLog = (n) => ['open GAME.BAK.tmp', `write GAME.BAK.tmp ${n}`, 'close GAME.BAK.tmp', 'move GAME.BAK.tmp GAME.BAK'];

// The write log of a GAME.DAT of len118 bytes written whole beside its
// backup (game: its own lines): each file's steps in their order, and
// GAME.DAT's bytes put in place only once GAME.BAK took its name.
function assertBeside(log, game) {
  assert.deepEqual(log.filter((l) => l.includes('GAME.BAK')), backupLog(len118));
  assert.deepEqual(log.filter((l) => l.includes('game.dat')), game);
  assert.equal(log.length, backupLog(len118).length + game.length);
  assert.ok(log.indexOf('close game.dat') > log.indexOf('move GAME.BAK.tmp GAME.BAK'), log.join(' | '));
}

test('typical run with upper-case names: check, update by keyboard, undo', async () => {
  const dat = pattern(len118);
  const { page, requests, done: close } = await openPage({ 'GAME.DAT': dat, 'CHANGES.118': text(listOf(changes)) });
  await axeClean(page, 'before anything is chosen');
  await chooseFolder(page);
  await waitForConsole(page, 'changes.118: fits: zelvik-update will change 3 bytes');
  assert.deepEqual(await fileBytes(page, 'GAME.DAT'), dat, 'the check writes nothing');
  await axeClean(page, 'after the check');
  // The update button has the focus: Enter starts it.
  assert.equal(await focused(page), 'update');
  const start = Date.now();
  await page.keyboard.press('Enter');
  await waitForConsole(page, 'Update finished.');
  const took = Date.now() - start;
  assert.ok((await consoleText(page)).includes('$ zelvik-update\n' + checking + 'Version 1.18 found.\nUpdate finished.\n'));
  assert.deepEqual(await fileBytes(page, 'GAME.DAT'), withChanges(dat, changes));
  console.log(`typical update in the page: ${took} ms from the key press to "Update finished."`);
  await waitForRun(page);
  assert.equal(await verdict(page), done + madeBackup);
  assert.equal(await focused(page), 'verdict', 'the focus is on the verdict after the update');
  await axeClean(page, 'after the update');
  if (process.env.ZELVIK_SCREENSHOT) await page.screenshot({ path: process.env.ZELVIK_SCREENSHOT, fullPage: true });

  await page.click('#undo');
  await waitForConsole(page, 'game.dat: restored 3 bytes from changes.118');
  assert.deepEqual(await fileBytes(page, 'GAME.DAT'), dat);
  await waitForRun(page);
  assert.equal(await focused(page), 'verdict', 'the focus is on the verdict after the undo');
  // Only the page's own files were asked for.
  for (const url of requests) assert.ok(url.startsWith(origin + '/'), `a request left the page: ${url}`);
  await close();
});

// Only the changed bytes are written back, in the spans the core's writer
// writes: runs at most 4096 bytes apart joined, none longer than 64 KiB.
// Every byte of each run must reach GAME.DAT, and undo must take each one
// back. Offset 0 ends a list, so byte
// 1 is the first one a list can change. The first write into the folder is
// the backup GAME.BAK, whole.
const lastByte = len118 - 1;
const every = (from, step, n) => Array.from({ length: n }, (_, k) => from + k * step);
for (const [name, positions, spans] of [
  ['adjacent changes: one run of two', [0x200, 0x201], ['512+2']],
  ['changes one apart: three runs in one span', [0x200, 0x202, 0x204], ['512+5']],
  ['a change at byte 1 and one a byte apart from it', [1, 3], ['1+3']],
  ['a change at the last byte, a byte apart from a run before it', [lastByte - 3, lastByte - 2, lastByte],
   [`${lastByte - 3}+4`]],
  ['a run that ends at the last byte', [lastByte - 1, lastByte], [`${lastByte - 1}+2`]],
  ['runs 4,095 bytes apart: one span', [0x1000, 0x2000], ['4096+4097']],
  ['runs 4,096 bytes apart: one span, as the console programs write it', [0x1000, 0x2001], ['4096+4098']],
  ['runs 4,097 bytes apart: two spans', [0x1000, 0x2002], ['4096+1', '8194+1']],
  ['a span stops at 64 KiB', every(0x10000, 1000, 70), ['65536+65001', '131536+3001']],
]) {
  test(`write-back: ${name}`, async () => {
    const dat = pattern(len118);
    const written = positions.map((pos) => [pos, dat[pos] ^ 0xa5]);
    const { page, done: close } = await openPage({ 'game.dat': dat, 'changes.118': text(listOf(written)) });
    await chooseFolder(page);
    await waitForConsole(page, `changes.118: fits: zelvik-update will change ${positions.length} bytes`);
    await page.click('#update');
    await waitForConsole(page, 'Update finished.');
    assert.deepEqual(await fileBytes(page, 'game.dat'), withChanges(dat, written));
    assert.deepEqual(await writeLog(page), [...backupLog(len118), 'open game.dat keep',
      ...spans.map((s) => `write game.dat ${s}`), 'close game.dat']);
    await waitForRun(page);
    await setWriteFault(page, {});
    await page.click('#undo');
    await waitForConsole(page, `game.dat: restored ${positions.length} bytes from changes.118`);
    assert.deepEqual(await fileBytes(page, 'game.dat'), dat);
    assert.deepEqual(await writeLog(page), ['open game.dat keep', ...spans.map((s) => `write game.dat ${s}`),
      'close game.dat'], 'undo writes the same spans, and no second backup');
    assert.deepEqual(await fileBytes(page, 'GAME.BAK'), dat);
    await close();
  });
}

test('the menu, when the length is not a known one', async () => {
  const dat = pattern(5000);
  const { page, done: close } = await openPage({ 'game.dat': dat, 'changes.118': text(listOf([[0x10, 0x11]])) });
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
  assert.equal(await focused(page), 'answer');
  await axeClean(page, 'with the menu open');
  await page.keyboard.type('2');
  await page.keyboard.press('Enter');
  await waitForConsole(page, 'Update finished.');
  // The whole run, the answer shown where the updater read it.
  assert.ok((await consoleText(page)).endsWith('$ zelvik-update\n' +
    checking + 'Hmm... compatible version not found...\n\nWhich Zelvik-Version do you have?\n' +
    '1.. Version 1.07 engl.\n2.. Version 1.18 engl.\n3.. Version 1.19 engl.\n0.. none of that.. abort.\n\nYour choice: ' +
    '2\nUpdate finished.\n\n'));
  assert.deepEqual(await fileBytes(page, 'game.dat'), withChanges(dat, [[0x10, 0x11]]));
  await close();
});

// Several lists of which none fits: the check's closing line is the
// verdict's words, and the update is offered only "anyway".
test('two lists, neither fits: "none of the lists fits game.dat"', async () => {
  const dat = pattern(5000);
  const { page, done: close } = await openPage({ 'game.dat': dat, 'changes.118': text(listOf([[0x20, 1]], () => 0)),
    'changes.119': text(listOf([[0x30, 2]], () => 0)) });
  await chooseFolder(page);
  await waitForRun(page);
  assert.ok((await consoleText(page)).endsWith('\nnone of the lists fits game.dat\n\n'), await consoleText(page));
  assert.equal(await verdict(page), 'The check says: none of the lists fits game.dat. Updating may write wrong bytes ' +
    'into GAME.DAT; do it only if you are sure. Nothing has been written yet.');
  assert.equal(await page.locator('#update').textContent(), 'Update GAME.DAT anyway');
  await close();
});

// Three lists beside a GAME.DAT of no known length: the answer to the menu
// picks the list the update writes, and undo then takes back that list.
// The answer is the number of a line ("1.19" counts as 1); 0 stops, and an
// undo then has no list to take back: it says so, in words.
for (const [answer, list] of [['2', 'changes.118'], ['1.19', 'changes.107'], ['0', null]]) {
  test(`the menu answered ${answer}: ${list ? `${list} written, and undone` : 'nothing written, nothing to undo'}`, async () => {
    const dat = pattern(5000);
    const lists = { 'changes.107': [0x10], 'changes.118': [0x20, 0x22], 'changes.119': [0x30, 0x32, 0x34] };
    const written = (name) => lists[name].map((pos) => [pos, dat[pos] ^ 0x5a]);
    const { page, done: close } = await openPage({ 'game.dat': dat,
      ...Object.fromEntries(Object.keys(lists).map((name) => [name, text(listOf(written(name)))])) });
    await chooseFolder(page);
    await waitForConsole(page, 'changes.119 fits game.dat');
    await waitForRun(page);
    assert.equal(await verdict(page), 'The check says: changes.107 fits game.dat; changes.118 fits game.dat; ' +
      'changes.119 fits game.dat. Nothing has been written yet.');
    await page.click('#update');
    await page.waitForSelector('#menu:not([hidden])');
    await page.fill('#answer', answer);
    await page.press('#answer', 'Enter');
    if (!list) {
      await waitForConsole(page, 'Installation aborted.');
      assert.ok((await consoleText(page)).endsWith('Your choice: 0\n\nInstallation aborted.\n\n\n'));
      await waitForRun(page);
      assert.equal(await verdict(page), 'Nothing was written: no release was chosen. Choose Update GAME.DAT ' +
        'again and answer 1, 2 or 3.');
      assert.deepEqual(await writeLog(page), [], 'no writable was opened on GAME.DAT');
      assert.deepEqual(await fileBytes(page, 'game.dat'), dat);
      const shown = (await consoleText(page)).length;
      await page.click('#undo');
      await waitForRun(page);
      assert.equal((await consoleText(page)).slice(shown), '', 'no program was run, so no usage text');
      assert.equal(await verdict(page), 'Nothing was written: Undo finds no list to take back, since the length ' +
        'of game.dat is not a known one, and none of the lists beside it, or more than one, is applied whole.');
      assert.equal(await focused(page), 'verdict');
      await close();
      return;
    }
    await waitForConsole(page, 'Update finished.');
    assert.ok((await consoleText(page)).endsWith(`Your choice: ${answer}\nUpdate finished.\n\n`));
    assert.deepEqual(await fileBytes(page, 'game.dat'), withChanges(dat, written(list)));
    await waitForRun(page);
    await page.click('#undo');
    await waitForConsole(page, 'game.dat: restored');
    assert.ok((await consoleText(page)).endsWith(`$ zelvik-list undo ${list}\n` +
      `game.dat: restored ${written(list).length} byte${written(list).length === 1 ? '' : 's'} from ${list}\n\n`));
    await waitForRun(page);
    assert.equal(await verdict(page), undone(list));
    assert.deepEqual(await fileBytes(page, 'game.dat'), dat);
    await close();
  });
}

// Lists that zelvik-update would refuse, or not find: the page offers no
// update ("anyway" least of all), says what to do in the README's words,
// and gives the verdict the focus.
const refusedOrMissing = [
  ['an offset past the end of GAME.DAT', len118, { 'changes.118': text('00127FA1: 00 11\r\n') },
   'changes.118: refused: zelvik-update would stop and change nothing, since an offset lies at or past the end ' +
   'of GAME.DAT (1,212,321 bytes): "00127FA1:". What to do: the list is for another release: use the list for ' +
   'your release'],
  ['a list saved with a byte-order mark', len118, { 'changes.118': Uint8Array.from([0xef, 0xbb, 0xbf, ...text('000001F0: 4F 5E\r\n')]) },
   'changes.118: refused: zelvik-update would stop and change nothing, since its first offset word has more ' +
   'than 11 characters: "\\xEF\\xBB\\xBF000001F0:". What to do: the list is not plain text (it was ' +
   'saved with a byte-order mark or as UTF-16), or it is not a change list: save it as plain text (ANSI or ' +
   'ASCII), or get the list again'],
  ['the list missing, one with a hidden extension there', len118, { 'changes.118.txt': text(listOf(changes)) },
   'there is no changes.118 here: zelvik-update reads that list for release 1.18, which the length of GAME.DAT ' +
   'names. What to do: put it beside GAME.DAT under exactly that name, changes.118; Windows may hide an ' +
   'extension (changes.118.txt shows as changes.118). This folder holds changes.118.txt: rename it to exactly ' +
   'changes.118'],
  ['the list of another release only', len119, { 'changes.118': text(listOf(changes)) },
   'there is no changes.119 here: zelvik-update reads that list for release 1.19, which the length of GAME.DAT ' +
   'names. What to do: put it beside GAME.DAT under exactly that name, changes.119; Windows may hide an ' +
   'extension (changes.119.txt shows as changes.119)'],
  ['no list at all, and a length of no release', 5000, {},
   'there is no change list beside GAME.DAT. What to do: put the list for your release beside GAME.DAT under ' +
   'exactly its name (changes.107, changes.118 or changes.119); Windows may hide an extension (changes.118.txt ' +
   'shows as changes.118)'],
];
for (const [name, length, lists, words] of refusedOrMissing) {
  test(`no update offered: ${name}`, async () => {
    const dat = pattern(length);
    const { page, done: close } = await openPage({ 'game.dat': dat, ...lists });
    await chooseFolder(page);
    await waitForRun(page);
    assert.equal(await verdict(page), `The check says: ${words}. Nothing has been written.`);
    assert.deepEqual(await disabled(page, ['update', 'undo']), [true, true], 'nothing to update or undo');
    assert.equal(await page.locator('#update').textContent(), 'Update GAME.DAT');
    assert.equal(await focused(page), 'verdict');
    await axeClean(page, `with the verdict on ${name}`);
    await page.evaluate(() => document.getElementById('update').click());
    assert.deepEqual(await writeLog(page), [], 'no writable was opened on GAME.DAT');
    assert.deepEqual(await fileBytes(page, 'game.dat'), dat);
    await close();
  });
}

test('a list that does not fit: the verdict first, nothing written unless confirmed', async () => {
  const dat = pattern(len118);
  const list = listOf(changes, () => 0);  // present values that are not the file's
  const { page, done: close } = await openPage({ 'game.dat': dat, 'changes.118': text(list) });
  await chooseFolder(page);
  await waitForConsole(page, 'changes.118: does not fit');
  assert.equal(await verdict(page), 'The check says: changes.118: does not fit: 3 positions hold neither ' +
    'the present nor the new value, so game.dat is not the file this list was made for; zelvik-update ' +
    'would write wrong bytes. Updating may write wrong bytes into GAME.DAT; do it only if you are sure. ' +
    'Nothing has been written yet.');
  assert.equal(await page.locator('#update').textContent(), 'Update GAME.DAT anyway');
  assert.equal(await focused(page), 'verdict', 'the warning has the focus, not the button');
  assert.deepEqual(await fileBytes(page, 'game.dat'), dat);
  await page.click('#update');  // confirmed
  await waitForConsole(page, 'Update finished.');
  assert.ok((await consoleText(page)).endsWith('$ zelvik-update\n' + checking + 'Version 1.18 found.\nUpdate finished.\n\n'));
  await waitForRun(page);
  // Written, but no plain "Done": the check advised against it.
  assert.equal(await verdict(page), 'Written anyway: GAME.DAT in your folder is written, although the check said ' +
    'changes.118: does not fit: 3 positions hold neither the present nor the new value, so game.dat is not the ' +
    'file this list was made for; zelvik-update would write wrong bytes.' + madeBackup);
  assert.deepEqual(await fileBytes(page, 'game.dat'), withChanges(dat, changes));
  await close();
});

// After "Update GAME.DAT anyway" the list's present values are not what
// GAME.DAT held: Undo does not write them, and offers GAME.BAK, which the
// page made before that update, back byte for byte.
test('undo after "Update GAME.DAT anyway": GAME.BAK restored instead', async () => {
  const dat = pattern(len118);
  const { page, done: close } = await openPage({ 'game.dat': dat, 'changes.118': text(listOf(changes, () => 0)) });
  await chooseFolder(page);
  await waitForRun(page);
  await page.click('#update');
  await waitForConsole(page, 'Update finished.');
  await waitForRun(page);
  assert.deepEqual(await fileBytes(page, 'GAME.BAK'), dat);
  await setWriteFault(page, {});
  const shown = (await consoleText(page)).length;
  await page.click('#undo');
  await waitForRun(page);
  assert.equal((await consoleText(page)).slice(shown), '(the page does not run zelvik-list undo changes.118: the ' +
    'update was made although the check said "does not fit: 3 positions hold neither the present nor the new value, ' +
    'so game.dat is not the file this list was made for; zelvik-update would write wrong bytes", so the list\'s ' +
    'present values are not the bytes GAME.DAT held)\n\n');
  assert.equal(await verdict(page), 'Nothing was written: Undo would put back the present values of changes.118, ' +
    'which GAME.DAT did not hold before the update. GAME.BAK is the copy the page made before its first write ' +
    'into this folder, GAME.DAT as it was then. Restore GAME.BAK puts it back over GAME.DAT, byte for byte.');
  assert.deepEqual(await writeLog(page), []);
  assert.equal(await page.locator('#restore').isVisible(), true);
  assert.equal(await focused(page), 'verdict');
  await axeClean(page, 'with GAME.BAK offered');
  await page.click('#restore');
  await waitForConsole(page, 'GAME.DAT is GAME.BAK again');
  await waitForRun(page);
  assert.equal(await verdict(page), 'Done: GAME.DAT in your folder is GAME.BAK again, byte for byte.');
  assert.deepEqual(await fileBytes(page, 'game.dat'), dat);
  assert.deepEqual(await writeLog(page), ['open game.dat', `write game.dat ${len118}`, 'close game.dat']);
  assert.equal(await page.locator('#restore').isVisible(), false);
  await close();
});

// zelvik-list undo refuses a GAME.DAT that the list does not describe: its
// message is shown whole, as the console program prints it, and a GAME.BAK
// that was there already is offered.
test('undo refused by zelvik-list: its message whole, and GAME.BAK offered', async () => {
  const dat = pattern(len118);
  const changed = withChanges(dat, [[0x1f0, 0x01], [0x1f1, 0x02]]);
  const list = text(listOf(changes));
  const { page, done: close } = await openPage({ 'game.dat': changed, 'changes.118': list, 'GAME.BAK': dat });
  await chooseFolder(page);
  await waitForRun(page);
  await page.click('#undo');
  await waitForRun(page);
  const said = await consoleRun(nodeList, ['undo', 'changes.118'], { 'game.dat': changed, 'changes.118': list });
  assert.ok(said.startsWith('zelvik-list: changes.118: refused, nothing written'), said);
  assert.ok((await consoleText(page)).endsWith('$ zelvik-list undo changes.118\n' + said + '\n'));
  assert.equal(await verdict(page), 'Nothing was written: zelvik-list undo refused to undo changes.118 (its message ' +
    'above says why). GAME.BAK is a copy that was in the folder already, and the page ' +
    'finds: GAME.BAK is a backup of GAME.DAT: it has its length (1,212,321 bytes). Restore GAME.BAK puts it back ' +
    'over GAME.DAT, byte for byte.');
  await page.click('#restore');
  await waitForConsole(page, 'GAME.DAT is GAME.BAK again');
  assert.deepEqual(await fileBytes(page, 'game.dat'), dat);
  await close();
});

// GAME.BAK: made before the first write into a folder that has none,
// byte for byte, and said. One that is there is kept only when it is a
// backup of GAME.DAT by the library's rule: its length and, for a list
// with a trailer, the digest of the file the list was made from. Anything
// else under that name stops the update before anything is written and is
// left as it is. A GAME.BAK.tmp left by a backup cut short is removed or
// written over, never kept.
const stopped = (words) => `GAME.DAT is as it was: ${words}; it is left as it is and no backup is made: move it ` +
  'out of the folder or rename it, then choose Update GAME.DAT again.';
for (const [name, there, trailer, kept] of [
  ['none there: made and said', {}, false, null],
  ['none there, a GAME.BAK.tmp left: written over and renamed', { 'GAME.BAK.tmp': pattern(100) }, false, null],
  ['GAME.BAK there, of its length: kept, a GAME.BAK.tmp left removed',
   { 'GAME.BAK': pattern(len118), 'GAME.BAK.tmp': pattern(100) }, false, 'GAME.BAK'],
  ['game.bak there, of its length: kept, no second one', { 'game.bak': pattern(len118) }, false, 'game.bak'],
  ['GAME.BAK the file a list with a trailer was made from: kept', { 'GAME.BAK': pattern(len118) }, true, 'GAME.BAK'],
  ['GAME.BAK of another length: not kept, nothing written', { 'GAME.BAK': pattern(1000) }, false,
   'GAME.BAK is not a backup of GAME.DAT: it has another length, 1,000 bytes, and GAME.DAT 1,212,321 bytes'],
  ['GAME.BAK of release 1.07: not kept, nothing written', { 'GAME.BAK': pattern(1206037) }, false,
   'GAME.BAK is not a backup of GAME.DAT: it has the length of another release, 1.07 (1,206,037 bytes), and ' +
   'GAME.DAT 1,212,321 bytes'],
  ['GAME.BAK of its length, not the file the list was made from: not kept',
   { 'GAME.BAK': withChanges(pattern(len118), [[5, 0]]) }, true,
   'GAME.BAK is not the file this list was made from: it has the length of GAME.DAT, but other bytes'],
]) {
  test(`the backup before the first write: ${name}`, async () => {
    const dat = pattern(len118);
    const list = trailer
      ? text(await consoleRunFiles(nodeList, ['make', 'old', 'new'], { old: dat, new: withChanges(dat, changes) }))
      : text(listOf(changes));
    const { page, done: close } = await openPage({ 'game.dat': dat, 'changes.118': list, ...there });
    await chooseFolder(page);
    await waitForRun(page);
    await page.click('#update');
    await waitForRun(page);
    const refused = kept && kept.includes(' ');
    if (refused) {
      assert.equal(await verdict(page), stopped(kept));
      assert.ok((await consoleText(page)).endsWith('Version 1.18 found.\n(the page wrote nothing: GAME.BAK is not ' +
        'a backup of GAME.DAT, and the page does not write over it)\n\n'));
      assert.deepEqual(await writeLog(page), []);
      assert.deepEqual(await fileBytes(page, 'game.dat'), dat);
      assert.deepEqual(await fileBytes(page, 'GAME.BAK'), there['GAME.BAK']);
    } else {
      assert.equal(await verdict(page), done + (kept ? '' : madeBackup));
      assert.deepEqual(await fileBytes(page, 'game.dat'), withChanges(dat, changes));
      assert.deepEqual(await fileBytes(page, kept || 'GAME.BAK'), kept ? there[kept] : dat);
      if (kept) assert.equal(await exists(page, kept === 'GAME.BAK' ? 'game.bak' : 'GAME.BAK'), false);
      assert.equal(await exists(page, 'GAME.BAK.tmp'), false, 'no temporary file is left');
    }
    await close();
  });
}

// A made list's trailer: the verdict of the whole file comes from the
// digests of GAME.DAT with the list's values put over it, which the page has
// the core take from slices of the file it feeds it. Check and undo must
// say in the page what the console program says of the same files, byte
// for byte, and the undo must leave what it does.
for (const [name, game, undoes] of [
  ['the file the list was made from', [], true],
  ['partly applied, byte for byte', changes.slice(0, 1), true],
  ['applied, byte for byte', changes, true],
  ['partly applied, differs elsewhere', [changes[0], [5, 0]], false],
  ['the new values in place, differs elsewhere', [...changes, [len118 - 2, 0]], false],
]) {
  test(`a list with a trailer, as the console says it: ${name}`, async () => {
    const dat = pattern(len118);
    const list = text(await consoleRunFiles(nodeList, ['make', 'old', 'new'], { old: dat, new: withChanges(dat, changes) }));
    const before = withChanges(dat, game);
    const files = { 'game.dat': before, 'changes.118': list };
    const checked = await consoleRun(nodeList, ['check'], files);
    const undone = await consoleRun(nodeList, ['undo', 'changes.118'], files);
    assert.ok(/byte for byte|differs elsewhere/.test(checked), checked);
    const { page, done: close } = await openPage(files);
    await chooseFolder(page);
    await waitForRun(page);
    assert.equal(await consoleText(page), '$ zelvik-list check\n' + checked + '\n');
    assert.equal(await verdict(page), `The check says: ${checked.split('\n').findLast((l) => l.startsWith('changes.118: '))}` +
      (undoes ? '. Nothing has been written yet.' : '. Updating may write wrong bytes into GAME.DAT; do it only if ' +
       'you are sure. Nothing has been written yet.'));
    await page.click('#undo');
    await waitForRun(page);
    assert.equal(await consoleText(page), '$ zelvik-list check\n' + checked + '\n$ zelvik-list undo changes.118\n' +
      undone + '\n');
    assert.deepEqual(await fileBytes(page, 'game.dat'), undoes ? dat : before);
    await close();
  });
}

// Leaving the page at every step of the backup (the page asks first, and
// the player confirms): whatever the moment, the folder holds no GAME.BAK
// or a whole one, and GAME.DAT as it was. The page opened again makes the
// backup whole from what is left, and never takes GAME.BAK.tmp for one.
for (const [at, step] of [...backupLog(len118), 'open game.dat keep'].entries()) {
  test(`leaving the page at "${step}": no GAME.BAK or a whole one`, async () => {
    const dat = pattern(len118);
    const { page, context, done: close } = await openPage({ 'game.dat': dat, 'changes.118': text(listOf(changes)) });
    await chooseFolder(page);
    await waitForRun(page);
    await page.evaluate((at) => { window.writes.hold = at; }, at);
    await page.click('#update');
    await page.waitForFunction(() => window.writes.held);
    assert.equal(await leave(page), 'beforeunload', 'leaving asks first');

    const again = await reopen(context);
    const bak = await again.evaluate(() => window.testFs.exists('GAME.BAK'));
    if (bak) assert.deepEqual(await fileBytes(again, 'GAME.BAK'), dat, 'a GAME.BAK there is whole');
    assert.equal(bak, step.startsWith('open game.dat'), 'GAME.BAK is there once it was renamed');
    assert.deepEqual(await fileBytes(again, 'game.dat'), dat);
    await chooseFolder(again);
    await waitForRun(again);
    await again.click('#update');
    await waitForConsole(again, 'Update finished.');
    await waitForRun(again);
    assert.equal(await verdict(again), done + (bak ? '' : madeBackup));
    assert.deepEqual(await fileBytes(again, 'GAME.BAK'), dat);
    assert.deepEqual(await fileBytes(again, 'game.dat'), withChanges(dat, changes));
    assert.equal(await exists(again, 'GAME.BAK.tmp'), false, 'the temporary file is gone');
    await close();
  });
}

// Leaving the page at every step of the write-back, in place (a few spans)
// and whole (many spans, or a long file): GAME.DAT is as it was, for the
// browser puts the bytes in place only at close(), and GAME.BAK is whole
// (a write in place comes after it; one of the whole file goes on while
// GAME.BAK takes its name, and its close waits for that, so that before
// the close there may be no GAME.BAK yet, and there is none while it is
// being renamed); the page opened again updates it.
const spread = every(0x1000, 8192, 70).map((pos) => [pos, ((pos * 31 + 7) & 255) ^ 0xa5]);
for (const [how, written, steps] of [
  ['in place', changes, ['open game.dat keep', 'write game.dat 496+2', 'write game.dat 74565+1', 'close game.dat']],
  ['whole', spread, ['move GAME.BAK.tmp', 'open game.dat', `write game.dat ${len118}`, 'close game.dat']],
]) {
  for (const step of steps) {
    test(`leaving the page at "${step}" of a write-back ${how}: GAME.DAT as it was`, async () => {
      const dat = pattern(len118);
      const { page, context, done: close } = await openPage({ 'game.dat': dat, 'changes.118': text(listOf(written)) });
      await chooseFolder(page);
      await waitForRun(page);
      await page.evaluate((step) => { window.writes.hold = step; }, step);
      await page.click('#update');
      await page.waitForFunction(() => window.writes.held);
      assert.ok((await writeLog(page)).some((l) => l.startsWith(step)));
      assert.equal(await leave(page), 'beforeunload', 'leaving asks first');

      const again = await reopen(context);
      assert.deepEqual(await fileBytes(again, 'game.dat'), dat);
      const bak = await exists(again, 'GAME.BAK');
      if (how === 'in place' || step === 'close game.dat') assert.ok(bak, 'GAME.BAK was made before this step');
      if (step.startsWith('move')) assert.equal(bak, false, 'no GAME.BAK before it was renamed');
      if (bak) assert.deepEqual(await fileBytes(again, 'GAME.BAK'), dat);
      await chooseFolder(again);
      await waitForRun(again);
      await again.click('#update');
      await waitForConsole(again, 'Update finished.');
      await waitForRun(again);
      assert.equal(await verdict(again), done + (bak ? '' : madeBackup));
      assert.deepEqual(await fileBytes(again, 'GAME.BAK'), dat);
      assert.equal(await exists(again, 'GAME.BAK.tmp'), false, 'the temporary file is gone');
      assert.deepEqual(await fileBytes(again, 'game.dat'), withChanges(dat, written));
      await close();
    });
  }
}

// A GAME.DAT past 8 MiB, with many spans spread over it, is read in one
// pass, in parts of 8 MiB: a run across the boundary of two parts, the
// first and the last byte, and spans between reach the core and GAME.DAT
// whole, through the update and its undo.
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

// The lists are read from the click on, while the folder is listed again:
// a list that the folder then shows as another file (here the first look
// saw an older one) is read again, as the folder has it.
test('update: a list read from the click that is not the file the folder shows is read again', async () => {
  const dat = pattern(len118);
  const { page, done: close } = await openPage({ 'game.dat': dat, 'changes.118': text(listOf(changes)) });
  await chooseFolder(page);
  await waitForConsole(page, 'changes.118: fits');
  await waitForRun(page);
  await page.evaluate(() => {
    const { getFile } = FileSystemFileHandle.prototype;
    let first = true;
    FileSystemFileHandle.prototype.getFile = async function () {
      const file = await getFile.call(this);
      if (!first || !this.name.startsWith('changes')) return file;
      first = false;
      return new File(['00000001: 07 FF\r\n'], file.name, { lastModified: file.lastModified - 1000 });
    };
  });
  await page.click('#update');
  await waitForConsole(page, 'Update finished.');
  await waitForRun(page);
  assert.equal(await verdict(page), done + madeBackup);
  assert.deepEqual(await fileBytes(page, 'game.dat'), withChanges(dat, changes));
  await close();
});

// The backup's copy is written while the update's run is made; a run that
// stops before its write-back (here the updater cannot be started) leaves
// no GAME.BAK and no GAME.BAK.tmp, and GAME.DAT as it was.
test('update: a run that stops after its backup copy began leaves no GAME.BAK nor GAME.BAK.tmp', async () => {
  const dat = pattern(len118);
  const { page, done: close } = await openPage({ 'game.dat': dat, 'changes.118': text(listOf(changes)) });
  await chooseFolder(page);
  await waitForConsole(page, 'changes.118: fits');
  await page.evaluate(() => { window.zelvik_update = () => Promise.reject(new Error('the updater did not start')); });
  await page.click('#update');
  await waitForRun(page);
  assert.equal(await verdict(page), 'Something went wrong: the browser says: the updater did not start. Nothing was written.');
  assert.deepEqual(await writeLog(page), [...backupLog(len118).slice(0, 3)]);
  assert.equal(await exists(page, 'GAME.BAK'), false);
  assert.equal(await exists(page, 'GAME.BAK.tmp'), false);
  assert.deepEqual(await fileBytes(page, 'game.dat'), dat);
  await close();
});

// A list whose end is followed by words claims a proof it does not give:
// undo refuses it, as zelvik-list undo does, and a GAME.BAK beside it is
// not judged by it, so the page does not offer it.
test('undo beside a damaged trailer: refused, and GAME.BAK not judged by it nor offered', async () => {
  const dat = pattern(len118);
  const updated = withChanges(dat, changes);
  const list = text(listOf(changes) + '00000000: 00 00\r\nhello\r\n');
  const { page, done: close } = await openPage({ 'game.dat': updated, 'changes.118': list, 'GAME.BAK': dat });
  await chooseFolder(page);
  await waitForRun(page);
  await setWriteFault(page, {});
  await page.click('#undo');
  await waitForRun(page);
  assert.ok((await consoleText(page)).includes('changes.118: refused, nothing written: words follow the record ' +
    'that ends the list, where a made list\'s trailer stands, so the result cannot be compared with the file the ' +
    'list was made from; get the list again'), await consoleText(page));
  assert.equal(await verdict(page), 'Nothing was written: zelvik-list undo refused to undo changes.118 (its message ' +
    'above says why). changes.118 proves nothing: words follow the record that ends the list, where a made list\'s ' +
    'trailer stands: GAME.BAK cannot be judged by it, so the page does not offer to put it back over GAME.DAT.');
  assert.deepEqual(await writeLog(page), []);
  assert.deepEqual(await fileBytes(page, 'game.dat'), updated);
  assert.equal(await page.locator('#restore').isVisible(), false);
  await close();
});

// The page's own GAME.BAK, offered after an update made anyway beside a
// damaged trailer, that is emptied before the player chooses Restore: a
// copy of nothing is not put back, not even "anyway".
test('restore beside a damaged trailer: the page\'s GAME.BAK emptied meanwhile is not put back', async () => {
  const dat = pattern(len118);
  const { page, done: close } = await openPage({ 'game.dat': dat,
                                                 'changes.118': text(listOf(changes) + '00000000: 00 00\r\nhello\r\n') });
  await chooseFolder(page);
  await waitForRun(page);
  assert.equal(await page.locator('#update').textContent(), 'Update GAME.DAT anyway');
  await page.click('#update');
  await waitForConsole(page, 'Update finished.');
  await waitForRun(page);
  const updated = withChanges(dat, changes);
  assert.deepEqual(await fileBytes(page, 'game.dat'), updated);
  await page.click('#undo');
  await waitForRun(page);
  assert.equal(await page.locator('#restore').textContent(), 'Restore GAME.BAK');
  await putFiles(page, { 'GAME.BAK': new Uint8Array(0) });
  await setWriteFault(page, {});
  await page.click('#restore');
  await waitForRun(page);
  assert.equal(await verdict(page), 'Nothing was written: changes.118 proves nothing: words follow the record that ' +
    'ends the list, where a made list\'s trailer stands: GAME.BAK cannot be judged by it, so the page does not put ' +
    'it back.');
  assert.equal(await page.locator('#restore').isVisible(), false);
  assert.deepEqual(await writeLog(page), []);
  assert.deepEqual(await fileBytes(page, 'game.dat'), updated);
  await close();
});

// A GAME.BAK that is not a backup of GAME.DAT is not offered after a run
// that wrote nothing; one offered as a backup that changed by the time the
// player chose Restore is named, and put back only when the player then
// says "anyway" (never an empty one); and Restore looks for GAME.DAT first.
test('restore: GAME.BAK of another length not offered; checked again when chosen, then only "anyway"', async () => {
  const dat = pattern(len118);
  const changed = withChanges(dat, [[0x1f0, 0x01], [0x1f1, 0x02]]);
  const list = text(listOf(changes));
  const { page, done: close } = await openPage({ 'game.dat': changed, 'changes.118': list, 'GAME.BAK': dat });
  await chooseFolder(page);
  await waitForRun(page);
  await putFiles(page, { 'GAME.BAK': pattern(1000) });
  await page.click('#undo');
  await waitForRun(page);
  const refused = 'Nothing was written: zelvik-list undo refused to undo changes.118 (its message above says why). ';
  const other = 'GAME.BAK is not a backup of GAME.DAT: it has another length, 1,000 bytes, and GAME.DAT 1,212,321 ' +
    'bytes';
  assert.equal(await verdict(page), refused + other + ', so the page does not offer to put it back over GAME.DAT.');
  assert.equal(await page.locator('#restore').isVisible(), false);
  // A backup: offered as one; nothing written yet.
  await putFiles(page, { 'GAME.BAK': dat });
  await chooseFolder(page);
  await waitForRun(page);
  await page.click('#undo');
  await waitForRun(page);
  assert.equal(await page.locator('#restore').textContent(), 'Restore GAME.BAK');
  await setWriteFault(page, {});
  await page.evaluate(() => { window.writes.log.length = 0; });
  await page.click('#restore');
  await waitForConsole(page, 'GAME.DAT is GAME.BAK again');
  await waitForRun(page);
  assert.deepEqual(await fileBytes(page, 'game.dat'), dat);
  // Another length by the time the player chooses "Restore GAME.BAK".
  await putFiles(page, { 'game.dat': changed });
  await chooseFolder(page);
  await waitForRun(page);
  await page.click('#undo');
  await waitForRun(page);
  assert.equal(await page.locator('#restore').textContent(), 'Restore GAME.BAK');
  await putFiles(page, { 'GAME.BAK': pattern(1000) });
  await setWriteFault(page, {});
  await page.click('#restore');
  await waitForRun(page);
  assert.equal(await verdict(page), 'Nothing was written: GAME.BAK changed since it was offered. ' + other +
    ': Restore GAME.BAK anyway puts it over GAME.DAT all the same, byte for byte; do it only if you are sure.');
  assert.equal(await page.locator('#restore').textContent(), 'Restore GAME.BAK anyway');
  assert.deepEqual(await writeLog(page), []);
  assert.deepEqual(await fileBytes(page, 'game.dat'), changed);
  await page.click('#restore');
  await waitForConsole(page, 'GAME.DAT is GAME.BAK again: 1,000 bytes');
  await waitForRun(page);
  assert.deepEqual(await fileBytes(page, 'game.dat'), pattern(1000), 'anyway, as the player said');
  // An empty GAME.BAK by the time the player chooses: never put back.
  await putFiles(page, { 'game.dat': changed, 'GAME.BAK': dat });
  await chooseFolder(page);
  await waitForRun(page);
  await page.click('#undo');
  await waitForRun(page);
  await putFiles(page, { 'GAME.BAK': new Uint8Array(0) });
  await setWriteFault(page, {});
  await page.click('#restore');
  await waitForRun(page);
  assert.equal(await verdict(page), 'Nothing was written: GAME.BAK is empty (0 bytes): it is no backup of anything, ' +
    'so the page does not put it back.');
  assert.equal(await page.locator('#restore').isVisible(), false);
  assert.deepEqual(await writeLog(page), []);
  assert.deepEqual(await fileBytes(page, 'game.dat'), changed);
  // GAME.DAT gone before Restore: nothing is written, and GAME.DAT is not made.
  await putFiles(page, { 'game.dat': changed, 'GAME.BAK': dat });
  await chooseFolder(page);
  await waitForRun(page);
  await page.click('#undo');
  await waitForRun(page);
  await page.evaluate(() => window.testFs.remove('game.dat'));
  await setWriteFault(page, {});
  await page.click('#restore');
  await waitForRun(page);
  assert.equal(await verdict(page), 'GAME.DAT is no longer in this folder (was it moved or renamed?): choose the ' +
    'game folder again. Nothing was written.');
  assert.deepEqual(await writeLog(page), []);
  assert.equal(await exists(page, 'game.dat'), false);
  await close();
});

// The answer to the menu picks the list: one the check found not to fit
// stops before anything runs and is offered "anyway", with that answer;
// one that is not there gets the page's words; neither ends in "Done".
test('the menu answer is checked: a list that does not fit, a list that is missing', async () => {
  const dat = pattern(5000);
  const fits = [[0x20, dat[0x20] ^ 0x5a]];
  const wrong = [[0x30, 0x11]];
  const { page, done: close } = await openPage({ 'game.dat': dat, 'changes.118': text(listOf(fits)),
    'changes.119': text(listOf(wrong, () => 0)) });
  await chooseFolder(page);
  await waitForRun(page);
  assert.equal(await verdict(page), 'The check says: changes.118 fits game.dat. Nothing has been written yet.');
  await page.click('#update');
  await page.waitForSelector('#menu:not([hidden])');
  await page.fill('#answer', '3');
  await page.press('#answer', 'Enter');
  await waitForRun(page);
  const notFit = 'changes.119: does not fit: 1 position holds neither the present nor the new value, so game.dat ' +
    'is not the file this list was made for; zelvik-update would write wrong bytes';
  assert.equal(await verdict(page), `The check says: ${notFit}. Your answer, 3, picks that list: updating may write ` +
    'wrong bytes into GAME.DAT; do it only if you are sure. Nothing has been written yet.');
  assert.ok((await consoleText(page)).endsWith('$ zelvik-update\n(your answer picks changes.119, which the check ' +
    'found not to fit: the page has not run zelvik-update)\n\n'));
  assert.deepEqual(await writeLog(page), []);
  assert.equal(await page.locator('#update').textContent(), 'Update GAME.DAT anyway');
  await page.click('#update');  // confirmed: the same answer, not asked again
  await waitForConsole(page, 'Your choice: 3\nUpdate finished.');
  await waitForRun(page);
  assert.equal(await page.locator('#menu').isVisible(), false);
  assert.equal(await verdict(page), `Written anyway: GAME.DAT in your folder is written, although the check said ` +
    `${notFit}.` + madeBackup);
  assert.deepEqual(await fileBytes(page, 'game.dat'), withChanges(dat, wrong));
  assert.equal(await page.locator('#update').textContent(), 'Update GAME.DAT');

  // changes.107 is not there.
  await putFiles(page, { 'game.dat': dat });
  await chooseFolder(page);
  await waitForRun(page);
  await setWriteFault(page, {});
  await page.click('#update');
  await page.waitForSelector('#menu:not([hidden])');
  await page.fill('#answer', '1');
  await page.press('#answer', 'Enter');
  await waitForRun(page);
  assert.equal(await verdict(page), 'Nothing was written: there is no changes.107 here: zelvik-update reads that list ' +
    'for release 1.07, which your answer names. What to do: put it beside GAME.DAT under exactly that name, ' +
    'changes.107; Windows may hide an extension (changes.107.txt shows as changes.107).');
  assert.deepEqual(await writeLog(page), []);
  assert.deepEqual(await fileBytes(page, 'game.dat'), dat);
  await close();
});

// Escape closes the menu as the answer 0 does; a list with no records
// gets no success after "anyway"; a refused list leaves Undo disabled.
test('words: Escape answers 0; no records after "anyway" is no success', async () => {
  const dat = pattern(5000);
  const { page, done: close } = await openPage({ 'game.dat': dat, 'changes.118': text('00000000: 00 00\r\n') });
  await chooseFolder(page);
  await waitForRun(page);
  assert.equal(await page.locator('#update').textContent(), 'Update GAME.DAT anyway');
  await page.click('#update');
  await page.waitForSelector('#menu:not([hidden])');
  await page.press('#answer', 'Escape');
  await waitForRun(page);
  assert.equal(await page.locator('#menu').isVisible(), false);
  assert.ok((await consoleText(page)).endsWith('Your choice: 0\n\nInstallation aborted.\n\n\n'));
  assert.equal(await verdict(page), 'Nothing was written: no release was chosen. Choose Update GAME.DAT again and ' +
    'answer 1, 2 or 3.');
  // The menu asks with no word of the last run left on screen.
  await page.click('#update');
  await page.waitForSelector('#menu:not([hidden])');
  assert.equal(await verdict(page), '');
  await page.fill('#answer', '2');
  await page.press('#answer', 'Enter');
  await waitForConsole(page, 'Update finished.');
  await waitForRun(page);
  const verdictNow = await verdict(page);
  assert.ok(verdictNow.startsWith('Nothing was written: zelvik-update changed no byte of GAME.DAT, although the ' +
    'check said changes.118: '), verdictNow);
  assert.deepEqual(await writeLog(page), []);
  // An update that wrote nothing is none to undo: no word of one.
  await page.click('#undo');
  await waitForRun(page);
  assert.equal(await verdict(page), 'Nothing was written: Undo finds no list to take back, since the length of ' +
    'game.dat is not a known one, and none of the lists beside it, or more than one, is applied whole.');
  assert.deepEqual(await writeLog(page), []);
  await close();
});

// Undo needs no GAME.BAK, as zelvik-list undo does not: beside the GAME.BAK
// the page made of a partly applied GAME.DAT (not the file the list was
// made from), or beside an empty one, it takes the list back byte for byte,
// and leaves GAME.BAK as it is.
test('undo needs no GAME.BAK: beside a partly applied copy or an empty one, the list goes back', async () => {
  const dat = pattern(len118);
  const full = withChanges(dat, changes);
  const digest = (bytes) => createHash('sha256').update(bytes).digest('hex');
  const made = text(listOf(changes) + `00000000: 00 00\r\n; from ${len118} bytes sha256 ${digest(dat)}\r\n` +
                    `; to ${len118} bytes sha256 ${digest(full)}\r\n; made by zelvik-list 1.0.0\r\n`);
  for (const [name, bak, game] of [['the page\'s copy of a partly applied file', null, withChanges(dat, changes.slice(0, 1))],
                                   ['an empty GAME.BAK', new Uint8Array(0), full]]) {
    const files = { 'game.dat': game, 'changes.118': made };
    if (bak) files['GAME.BAK'] = bak;
    const { page, done: close } = await openPage(files);
    await chooseFolder(page);
    await waitForRun(page);
    if (!bak) {
      await page.click('#update');
      await waitForConsole(page, 'Update finished.');
      await waitForRun(page);
      assert.deepEqual(await fileBytes(page, 'GAME.BAK'), game, name);
    }
    await page.click('#undo');
    await waitForConsole(page, 'it is byte for byte the file the list was made from');
    await waitForRun(page);
    assert.ok((await verdict(page)).startsWith('Done: changes.118 is undone'), name + ': ' + await verdict(page));
    assert.deepEqual(await fileBytes(page, 'game.dat'), dat, name);
    assert.deepEqual(await fileBytes(page, 'GAME.BAK'), bak || game, name);
    await close();
  }
});

// On the files path, a run that leaves GAME.DAT as chosen takes the link
// to a download of an earlier run away.
test('files path: no download link once there is nothing to download', async () => {
  const dir = await mkdtemp(path.join(tmpdir(), 'zelvik-page-'));
  try {
    const dat = pattern(len118);
    await writeFile(path.join(dir, 'GAME.DAT'), dat);
    await writeFile(path.join(dir, 'changes.118'), listOf(changes));
    const { page, done: close } = await openPage({});
    await page.click('#file-choice summary');
    await page.setInputFiles('#game-file', path.join(dir, 'GAME.DAT'));
    await page.setInputFiles('#list-file', path.join(dir, 'changes.118'));
    await page.click('#use-files');
    await waitForRun(page);
    await page.click('#update');
    await waitForRun(page);
    assert.equal(await page.locator('#download').isVisible(), true);
    await page.click('#undo');
    await waitForRun(page);
    // Nothing to undo in the file chosen (the update was a download): no "Done".
    assert.equal(await verdict(page), 'Nothing was written: GAME.DAT already holds the bytes that changes.118 ' +
      'replaced, so there was nothing to undo; there is nothing to download.');
    assert.equal(await page.locator('#download').isVisible(), false);
    await close();
  } finally {
    await rm(dir, { recursive: true, force: true });
  }
});

// Progress moves for every long step: after the menu's answer too, and
// while GAME.BAK is written.
test('progress after the menu answer and while GAME.BAK is written', async () => {
  const dat = pattern(5000);
  const { page, done: close } = await openPage({ 'game.dat': dat, 'changes.118': text(listOf([[0x10, 0x11]])) });
  await chooseFolder(page);
  await waitForRun(page);
  await page.evaluate(() => {
    window.seen = [];
    new MutationObserver(() => {
      const p = document.getElementById('progress');
      const label = document.getElementById('progress-label').textContent;
      if (!p.hidden && window.seen[window.seen.length - 1] !== label) window.seen.push(label);
    }).observe(document.getElementById('progress'), { attributes: true, subtree: true, childList: true,
                                                     characterData: true });
  });
  await setWriteFault(page, {}, 700);
  await updateWithAnswer(page, '2');
  const seen = await page.evaluate(() => window.seen);
  assert.ok(seen.includes('Writing GAME.BAK'), seen.join(' | '));
  assert.ok(seen.includes('Writing GAME.BAK: 5,000 of 5,000 bytes'), seen.join(' | '));
  assert.ok(seen.includes('Writing GAME.DAT: 1 of 1 bytes'), seen.join(' | '));
  await close();
});

// A write that fails (no room, the right withdrawn, the file locked) at
// any step: the page says so, naming the kind of failure, and that
// GAME.DAT is as it was, which it is, and does not say the update or undo
// is done; once the cause is gone, the same button finishes the job. A
// backup that cannot be made stops the update before GAME.DAT is written,
// and leaves no half GAME.BAK behind.
const quota = 'the browser has no room for it (the disk is full, or the storage the browser allows this page is ' +
              'used up): free some space and try again';
const denied = 'the browser was not allowed to write into the folder: allow it when the browser asks, or choose ' +
               'the folder again';
const locked = 'the file cannot be written now: it is read-only, or another program or tab is writing it; make ' +
               'it writable or close the other one, and try again';
for (const [action, step, fail, words] of [
  ['update', 'opening GAME.DAT for writing', { name: 'game.dat', open: true }, quota],
  ['update', 'the first write', { name: 'game.dat', write: 1 }, quota],
  ['update', 'the write of the second span', { name: 'game.dat', write: 2, error: 'NotAllowedError' }, denied],
  ['update', 'the close that puts the bytes in place', { name: 'game.dat', close: true }, quota],
  ['undo', 'the first write', { name: 'game.dat', write: 1, error: 'NoModificationAllowedError' }, locked],
  ['update', 'making GAME.BAK', { name: 'GAME.BAK.tmp', open: true }, quota],
  ['update', 'the close of GAME.BAK', { name: 'GAME.BAK.tmp', close: true, error: 'NotAllowedError' }, denied],
  ['update', 'the rename of GAME.BAK.tmp to GAME.BAK', { name: 'GAME.BAK.tmp', move: true }, quota],
]) {
  test(`${action}: ${step} fails, GAME.DAT is as it was`, async () => {
    const dat = pattern(len118);
    const updated = withChanges(dat, changes);
    const { page, done: close } = await openPage({ 'game.dat': dat, 'changes.118': text(listOf(changes)) });
    await chooseFolder(page);
    await waitForConsole(page, 'changes.118: fits');
    if (action === 'undo') {
      await page.click('#update');
      await waitForConsole(page, 'Update finished.');
      await waitForRun(page);
    }
    const backupFails = fail.name === 'GAME.BAK.tmp';
    const [before, after, said, finished] = action === 'update'
      ? [dat, updated, '$ zelvik-update\n' + checking + 'Version 1.18 found.\n', 'Update finished.']
      : [updated, dat, '$ zelvik-list undo changes.118\n', 'game.dat: restored 3 bytes from changes.118'];
    await setWriteFault(page, fail);
    const shownBefore = (await consoleText(page)).length;
    await page.click('#' + action);
    await waitForRun(page);
    if (backupFails) {
      assert.equal((await consoleText(page)).slice(shownBefore),
        said + '(the page could not make GAME.BAK, so it wrote nothing: GAME.DAT is as it was)\n\n');
      assert.equal(await verdict(page), `GAME.DAT is as it was: the backup GAME.BAK could not be made, since ${words}.`);
      assert.equal(await exists(page, 'GAME.BAK'), false, 'no half backup is left');
      assert.equal(await exists(page, 'GAME.BAK.tmp'), false, 'nor its temporary file');
      assert.ok(!(await writeLog(page)).some((l) => l.includes('game.dat')), 'GAME.DAT was not opened for writing');
    } else {
      assert.equal((await consoleText(page)).slice(shownBefore),
        said + '\n(the page could not write GAME.DAT: it is as it was)\n\n');
      assert.equal(await verdict(page), `GAME.DAT could not be written and is as it was: ${words}.` +
        (action === 'update' ? madeBackup : ''));
    }
    assert.deepEqual(await fileBytes(page, 'game.dat'), before);
    assert.equal(await focused(page), 'verdict');

    await setWriteFault(page, {});
    await page.click('#' + action);
    await waitForConsole(page, finished);
    await waitForRun(page);
    assert.equal(await verdict(page), (action === 'undo' ? undone('changes.118') : done) + (backupFails ? madeBackup : ''));
    assert.deepEqual(await fileBytes(page, 'game.dat'), after);
    assert.deepEqual(await fileBytes(page, 'GAME.BAK'), dat);
    await close();
  });
}

// The chosen folder is the only one: a folder without GAME.DAT after one
// with it leaves nothing to act on; the files path the same.
test('a folder without GAME.DAT after one with it: nothing to update or undo', async () => {
  const dat = pattern(len118);
  const list = text(listOf(changes));
  const { page, done: close } = await openPage({ 'a/game.dat': dat, 'a/changes.118': list, 'b/changes.118': list });
  await chooseFolder(page, 'a');
  await waitForConsole(page, 'fits');
  await waitForRun(page);
  assert.deepEqual(await disabled(page, ['update', 'undo']), [false, false]);
  await chooseFolder(page, 'b');
  await waitForRun(page);
  assert.equal(await consoleText(page), '', 'the first folder\'s check is gone');
  assert.equal(await verdict(page), 'There is no GAME.DAT in this folder: choose the game folder, the one that ' +
    'holds GAME.DAT. Nothing has been written.');
  assert.deepEqual(await disabled(page, ['update', 'undo']), [true, true]);
  assert.equal(await focused(page), 'verdict');
  await page.evaluate(() => { document.getElementById('update').click(); document.getElementById('undo').click(); });
  assert.deepEqual(await writeLog(page), []);
  assert.deepEqual(await fileBytes(page, 'a/game.dat'), dat);
  await close();
});

test('files without GAME.DAT after files with it: nothing to update or undo', async () => {
  const dir = await mkdtemp(path.join(tmpdir(), 'zelvik-page-'));
  try {
    await writeFile(path.join(dir, 'GAME.DAT'), pattern(len118));
    await writeFile(path.join(dir, 'changes.118'), listOf(changes));
    const { page, done: close } = await openPage({});
    await page.click('#file-choice summary');
    await page.setInputFiles('#game-file', path.join(dir, 'GAME.DAT'));
    await page.setInputFiles('#list-file', path.join(dir, 'changes.118'));
    await page.click('#use-files');
    await waitForConsole(page, 'fits');
    await waitForRun(page);
    await page.setInputFiles('#game-file', []);
    await page.click('#use-files');
    await waitForRun(page);
    assert.equal(await consoleText(page), '');
    assert.equal(await verdict(page), 'Choose GAME.DAT first.');
    assert.deepEqual(await disabled(page, ['update', 'undo']), [true, true]);
    assert.equal(await focused(page), 'game-file');
    await close();
  } finally {
    await rm(dir, { recursive: true, force: true });
  }
});

// While an update is written, or its menu is open, nothing else starts:
// the run finishes on the folder it started on, and leaving the page asks
// first while GAME.DAT is written.
test('one run at a time: another folder cannot be chosen during an update', async () => {
  const dat = pattern(len118);
  const list = text(listOf(changes));
  const other = pattern(5000);
  const { page, done: close } = await openPage({ 'a/game.dat': dat, 'a/changes.118': list,
    'b/game.dat': other, 'b/changes.118': text(listOf([[0x10, 0x11]])) });
  await chooseFolder(page, 'a');
  await waitForRun(page);
  await setWriteFault(page, {}, 300);
  await page.click('#update');
  await page.waitForFunction(() => window.writes.log.includes('open game.dat keep'));
  assert.deepEqual(await disabled(page, controls), controls.map(() => true), 'every control waits');
  assert.equal(await chooseFolder(page, 'b'), 'busy');
  // Leaving now asks first; staying lets the write finish.
  const asked = Promise.race([
    new Promise((resolve) => page.once('dialog', (d) => { resolve(d.type()); d.dismiss(); })),
    page.waitForEvent('close').then(() => 'closed without asking'),
  ]);
  await page.close({ runBeforeUnload: true });
  assert.equal(await asked, 'beforeunload');
  await waitForConsole(page, 'Update finished.');
  await waitForRun(page);
  assert.equal(await verdict(page), done + madeBackup);
  assert.equal((await consoleText(page)).includes('5,000 bytes'), false, 'b was never checked');
  assert.deepEqual(await fileBytes(page, 'a/game.dat'), withChanges(dat, changes));
  assert.deepEqual(await fileBytes(page, 'b/game.dat'), other);
  assert.equal(await exists(page, 'b/GAME.BAK'), false);

  // The menu belongs to its run too.
  await chooseFolder(page, 'b');
  await waitForRun(page);
  await page.click('#update');
  await page.waitForSelector('#menu:not([hidden])');
  assert.deepEqual(await disabled(page, ['pick-folder', 'use-files']), [true, true]);
  assert.equal(await chooseFolder(page, 'a'), 'busy');
  await page.fill('#answer', '2');
  await page.press('#answer', 'Enter');
  await waitForConsole(page, 'Your choice: 2\nUpdate finished.');
  assert.deepEqual(await fileBytes(page, 'b/game.dat'), withChanges(other, [[0x10, 0x11]]));
  assert.deepEqual(await fileBytes(page, 'a/game.dat'), withChanges(dat, changes));
  await close();
});

// Long work shows its progress; a write of many spans is long when each
// write takes a while.
test('a long write shows its progress, and leaving afterwards asks nothing', async () => {
  const dat = pattern(len118);
  const written = every(0x1000, 8192, 8).map((pos) => [pos, dat[pos] ^ 0xa5]);
  const { page, done: close } = await openPage({ 'game.dat': dat, 'changes.118': text(listOf(written)) });
  await chooseFolder(page);
  await waitForRun(page);
  await page.evaluate(() => {
    window.seen = [];
    new MutationObserver(() => {
      const p = document.getElementById('progress');
      if (!p.hidden) window.seen.push(document.getElementById('progress-label').textContent);
    }).observe(document.getElementById('progress'), { attributes: true, subtree: true, childList: true });
  });
  await setWriteFault(page, {}, 150);
  await page.click('#update');
  await waitForConsole(page, 'Update finished.');
  await waitForRun(page);
  const seen = await page.evaluate(() => window.seen);
  assert.ok(seen.includes('Writing GAME.DAT: 4 of 8 bytes'), seen.join(' | '));
  assert.equal(await page.locator('#progress').isVisible(), false, 'the bar goes when the work is done');
  await axeClean(page, 'after a long write');
  assert.equal(await leave(page), null, 'leaving asks nothing');
  await close();
});

// Every run reads GAME.DAT and the lists again: what another tab or
// program did meanwhile is what the page works on.
test('fresh bytes: GAME.DAT updated elsewhere after the check is taken back by Undo', async () => {
  const dat = pattern(len118);
  const { page, done: close } = await openPage({ 'game.dat': dat, 'changes.118': text(listOf(changes)) });
  await chooseFolder(page);
  await waitForRun(page);
  await putFiles(page, { 'game.dat': withChanges(dat, changes) });
  await page.click('#undo');
  await waitForConsole(page, 'game.dat: restored 3 bytes from changes.118');
  await waitForRun(page);
  assert.equal(await verdict(page), undone('changes.118') + madeBackup);
  assert.deepEqual(await fileBytes(page, 'game.dat'), dat);
  assert.deepEqual(await fileBytes(page, 'GAME.BAK'), withChanges(dat, changes));
  await close();
});

// A list rewritten after the check with its length and time kept (as a
// copy that keeps the time, or a file system of coarse times, leaves it),
// beside a GAME.DAT past 32 MiB, whose view holds only the bytes the
// check's lists named: the page sees that it holds other bytes, checks it
// again and writes the new list whole; its new positions lie between the
// old ones, where the old view held nothing.
test('fresh bytes: a list rewritten with its length and time kept: checked again, the new list written', async () => {
  const n = (40 << 20) + 5;
  const at = every(0x7000, 0x61000, 60);
  const line = (pos) => `${hex(pos, 10)}: ${hex((pos * 31 + 7) & 255, 2)} ${hex(((pos * 31 + 7) & 255) ^ 0xa5, 2)}\r\n`;
  const [first, second] = [at.flatMap((p) => [p, p + 100]), at.flatMap((p) => [p, p + 50])];
  const { page, done: close } = await openPage({ 'changes.118': text(first.map(line).join('')) });
  await writeLong(page, 'game.dat', n);
  await chooseFolder(page);
  await waitForRun(page);
  // The new list's file, as the folder then gives it: the old one's time.
  await page.evaluate(async (list) => {
    const old = await (await (await navigator.storage.getDirectory()).getFileHandle('changes.118')).getFile();
    await window.testFs.write('changes.118', btoa(list));
    const { getFile } = FileSystemFileHandle.prototype;
    FileSystemFileHandle.prototype.getFile = async function () {
      const file = await getFile.call(this);
      if (this.name !== 'changes.118') return file;
      return new File([file], file.name, { lastModified: old.lastModified });
    };
  }, second.map(line).join(''));
  const shown = (await consoleText(page)).length;
  await updateWithAnswer(page, '2');
  const now = (await consoleText(page)).slice(shown);
  assert.ok(now.startsWith('(GAME.DAT or the list changed since it was checked: the page checks it again)\n'), now);
  assert.equal(await verdict(page), done + madeBackup);
  const digest = (bytes) => createHash('sha256').update(bytes).digest('hex');
  const dat = pattern(n);
  assert.equal(await fileDigest(page, 'game.dat'),
               digest(withChanges(dat, second.map((p) => [p, ((p * 31 + 7) & 255) ^ 0xa5]))));
  await close();
});

for (const [name, outside, expect] of [
  ['GAME.DAT changed elsewhere so that the list does not fit: checked again, nothing written',
    (dat) => ({ 'game.dat': withChanges(dat, [[0x1f0, 0x01]]) }), 'does not fit'],
  ['the list replaced after the check: checked again, the new list written',
    () => ({ 'changes.118': text(listOf([[0x300, 0x33]])) }), 'fits'],
]) {
  test(`fresh bytes: ${name}`, async () => {
    const dat = pattern(len118);
    const { page, done: close } = await openPage({ 'game.dat': dat, 'changes.118': text(listOf(changes)) });
    await chooseFolder(page);
    await waitForRun(page);
    const files = outside(dat);
    await putFiles(page, files);
    const shown = (await consoleText(page)).length;
    await page.click('#update');
    await waitForRun(page);
    const now = (await consoleText(page)).slice(shown);
    assert.ok(now.startsWith('(GAME.DAT or the list changed since it was checked: the page checks it again)\n' +
      '$ zelvik-list check\ngame.dat: 1,212,321 bytes, release 1.18\n'), now);
    if (expect === 'does not fit') {
      assert.ok(now.includes('changes.118: does not fit'));
      assert.ok(!now.includes('$ zelvik-update'), 'the updater did not run');
      assert.equal(await page.locator('#update').textContent(), 'Update GAME.DAT anyway');
      assert.deepEqual(await writeLog(page), []);
      assert.deepEqual(await fileBytes(page, 'game.dat'), files['game.dat']);
    } else {
      assert.ok(now.includes('changes.118: fits: zelvik-update will change 1 byte\n'));
      assert.ok(now.endsWith('$ zelvik-update\n' + checking + 'Version 1.18 found.\nUpdate finished.\n\n'));
      assert.deepEqual(await fileBytes(page, 'game.dat'), withChanges(dat, [[0x300, 0x33]]));
    }
    await close();
  });
}

// The names the console programs open, in any case, on both paths.
test('names: GAME.DAT and game.dat both there: game.dat is used, and said', async () => {
  const dat = pattern(len118);
  const upper = pattern(len119);
  const { page, done: close } = await openPage({ 'GAME.DAT': upper, 'game.dat': dat, 'changes.118': text(listOf(changes)) });
  await chooseFolder(page);
  await waitForRun(page);
  const said = await consoleText(page);
  assert.ok(/^\(this folder holds (GAME\.DAT, game\.dat|game\.dat, GAME\.DAT): the page uses game\.dat, as zelvik-update and zelvik-list do\)\n\$ zelvik-list check\ngame\.dat: 1,212,321 bytes, release 1\.18\n/.test(said), said);
  await page.click('#update');
  await waitForConsole(page, 'Update finished.');
  assert.deepEqual(await fileBytes(page, 'game.dat'), withChanges(dat, changes));
  assert.deepEqual(await fileBytes(page, 'GAME.DAT'), upper);
  await close();
});

// Changes that fit a GAME.DAT of any length here.
const near = [[0x1f0, 0x5e], [0x1f1, 0x4f], [0x345, 0xff]];

// On the files path the list is filed under the name the programs read:
// its own when it names a release, otherwise that of the release the
// length of GAME.DAT names, or the one the player names.
for (const [name, length, listName, answer, said, words] of [
  ['changes.118.txt with a GAME.DAT of release 1.18: read as changes.118', len118, 'changes.118.txt', null,
   '(the list chosen, changes.118.txt, is not named for a release: the page reads it as changes.118, the list of ' +
   'release 1.18, which the length of GAME.DAT names)\n', 'changes.118: fits: zelvik-update will change 3 bytes'],
  ['CHANGES.119 with a GAME.DAT of release 1.19', len119, 'CHANGES.119', null, '',
   'changes.119: fits: zelvik-update will change 3 bytes'],
  ['list.txt with a GAME.DAT of no known length: the page asks', 5000, 'list.txt', '2',
   '(the list chosen, list.txt, is read as changes.118, the list of the release chosen)\n',
   'changes.118: fits: zelvik-update will change 3 bytes; answer 2 in zelvik-update\'s menu'],
  ['changes.107 with a GAME.DAT of release 1.18: the list it reads is not there', len118, 'changes.107', null, '',
   'zelvik-update reads changes.118 for release 1.18, which the length of GAME.DAT names, and the list chosen, ' +
   'changes.107, is the list of release 1.07. What to do: choose changes.118'],
]) {
  test(`names, files path: ${name}`, async () => {
    const dir = await mkdtemp(path.join(tmpdir(), 'zelvik-page-'));
    try {
      const dat = pattern(length);
      await writeFile(path.join(dir, 'GAME.DAT'), dat);
      await writeFile(path.join(dir, listName), listOf(near));
      const { page, done: close } = await openPage({});
      await page.click('#file-choice summary');
      await page.setInputFiles('#game-file', path.join(dir, 'GAME.DAT'));
      await page.setInputFiles('#list-file', path.join(dir, listName));
      await page.click('#use-files');
      if (answer) {
        await page.waitForSelector('#menu:not([hidden])');
        assert.equal(await page.locator('#menu-lead').textContent(), `The name of the change list, ${listName}, ` +
          'names no release, and the length of GAME.DAT is not the length of a release: which release is the list for?');
        await page.fill('#answer', answer);
        await page.press('#answer', 'Enter');
      }
      await waitForRun(page);
      assert.ok((await consoleText(page)).startsWith(said + '$ zelvik-list check\n'));
      const fits = words.includes('fits');
      assert.equal(await verdict(page), `The check says: ${words}. Nothing has been written${fits ? ' yet' : ''}.`);
      if (fits) {
        await page.click('#update');
        await waitForRun(page);
        // Asked once: the answer given for the list is the updater's too.
        if (answer) assert.ok((await consoleText(page)).includes(`Your choice: ${answer}\n`));
        assert.equal(await page.locator('#menu').isVisible(), false);
        assert.equal(await verdict(page), 'The new GAME.DAT is ready: download it below, then copy it over the ' +
          'GAME.DAT in the game folder.');
        const [download] = await Promise.all([page.waitForEvent('download'), page.click('#download-link')]);
        assert.deepEqual(new Uint8Array(await readFile(await download.path())), withChanges(dat, near));
      } else {
        assert.deepEqual(await disabled(page, ['update']), [true]);
      }
      await close();
    } finally {
      await rm(dir, { recursive: true, force: true });
    }
  });
}

// Every line a program prints is shown, whole and in order, as the console
// program prints it: standard error too, and lines the reports run to.
test('what the programs print is shown whole: a check with many lines, a refusal after the menu', async () => {
  const dat = pattern(5000);
  const lists = {
    'changes.118': text('000001F0: 4F 5E\r\n00000200 4 5E\r\n00000300: 4F 5G\r\n00000000: 00 00\r\nextra\r\n'),
    'changes.119': text('00127FA1: 00 11\r\n'),
  };
  const { page, done: close } = await openPage({ 'game.dat': dat, ...lists });
  await chooseFolder(page);
  await waitForRun(page);
  const check = await consoleRun(nodeList, ['check'], { 'game.dat': dat, ...lists });
  assert.ok(check.split('\n').length > 6, check);
  assert.equal(await consoleText(page), '$ zelvik-list check\n' + check + '\n');
  await page.click('#update');
  await page.waitForSelector('#menu:not([hidden])');
  await page.fill('#answer', '3');
  await page.press('#answer', 'Enter');
  await waitForRun(page);
  const refused = await consoleRun(path.join(pageDir, '..', 'zelvik-update.js'), [], { 'game.dat': dat, ...lists }, '3\n');
  // The updater's words up to its question, the answer, and the rest.
  const asked = 'Your choice: ';
  const at = refused.indexOf(asked) + asked.length;
  assert.ok((await consoleText(page)).endsWith('$ zelvik-update\n' + refused.slice(0, at) + '3\n' + refused.slice(at) + '\n'));
  assert.equal(await verdict(page), 'Nothing was written: zelvik-update refused changes.119. What to do: the list ' +
    'is for another release: use the list for your release.');
  await close();
});

test('without a directory picker: a line says why, the files chosen, the new GAME.DAT downloaded', async () => {
  const dir = await mkdtemp(path.join(tmpdir(), 'zelvik-page-'));
  try {
    const dat = pattern(len118);
    await writeFile(path.join(dir, 'GAME.DAT'), dat);
    await writeFile(path.join(dir, 'changes.118'), listOf(changes));
    const { page, done: close } = await openPage({}, { noPicker: true });
    assert.equal(await page.locator('#pick-folder').isVisible(), false);
    assert.equal(await page.locator('#no-picker').isVisible(), true);
    assert.equal(await page.locator('#howto-folder').isVisible(), false);
    assert.ok((await page.locator('#howto-files').textContent()).includes('Choose GAME.DAT and the change list'));
    await axeClean(page, 'without a folder picker');
    await page.setInputFiles('#game-file', path.join(dir, 'GAME.DAT'));
    await page.setInputFiles('#list-file', path.join(dir, 'changes.118'));
    await page.click('#use-files');
    await waitForConsole(page, 'fits: zelvik-update will change 3 bytes');
    await waitForRun(page);
    const shown = (await consoleText(page)).length;
    await page.click('#update');
    await waitForRun(page);
    // Nothing is on disk yet, so the page does not say it is finished.
    assert.equal((await consoleText(page)).slice(shown), '$ zelvik-update\n' + checking + 'Version 1.18 found.\n' +
      '(zelvik-update changed the copy in memory: the new GAME.DAT is ready to download below; your GAME.DAT is as ' +
      'it was until you copy the new one over it)\n\n');
    assert.equal(await verdict(page), 'The new GAME.DAT is ready: download it below, then copy it over the GAME.DAT ' +
      'in the game folder.');
    const [download] = await Promise.all([page.waitForEvent('download'), page.click('#download-link')]);
    assert.equal(download.suggestedFilename(), 'GAME.DAT');
    const got = await readFile(await download.path());
    assert.deepEqual(new Uint8Array(got), withChanges(dat, changes));
    await close();
  } finally {
    await rm(dir, { recursive: true, force: true });
  }
});

// The same with a GAME.DAT past 32 MiB, whose new bytes the page holds only
// where they changed: the download is the whole new file, whether it is made
// of slices of the chosen file (few changes) or streamed from it (many); a
// read of it that ends early offers nothing, and says so.
for (const [what, count, cut] of [['few changes', 5, false], ['many changes', 100, false],
                                  ['many changes, the read of the file ending early', 100, true]]) {
  test(`without a directory picker, a GAME.DAT past 32 MiB: the whole new file downloaded, ${what}`, async () => {
    const dir = await mkdtemp(path.join(tmpdir(), 'zelvik-page-'));
    try {
      const n = (40 << 20) + 5;
      const written = [1, ...every(0x7000, 0x61000, count), n - 1].map((pos) => [pos, ((pos * 31 + 7) & 255) ^ 0xa5]);
      const dat = pattern(n);
      await writeFile(path.join(dir, 'GAME.DAT'), dat);
      await writeFile(path.join(dir, 'changes.118'),
                      written.map(([pos, v]) => `${hex(pos, 10)}: ${hex((pos * 31 + 7) & 255, 2)} ${hex(v, 2)}\r\n`).join(''));
      const { page, done: close } = await openPage({}, { noPicker: true });
      await page.setInputFiles('#game-file', path.join(dir, 'GAME.DAT'));
      await page.setInputFiles('#list-file', path.join(dir, 'changes.118'));
      await page.click('#use-files');
      await waitForRun(page);
      if (cut) {
        await page.evaluate((n) => {
          const { stream } = Blob.prototype;
          Blob.prototype.stream = function () { return stream.call(this.size === n ? this.slice(0, n - 1000) : this); };
        }, n);
      }
      await answerMenu(page, '2');
      await waitForRun(page);
      if (cut) {
        assert.equal(await verdict(page), 'The new GAME.DAT could not be made, and your GAME.DAT is as it was: the ' +
          'browser could not read it, although it did not change: free some space and try again, or update it with ' +
          'the console programs (zelvik-list backup, then zelvik-update).');
        assert.equal(await page.locator('#download-link').isVisible(), false);
        await close();
        return;
      }
      assert.equal(await verdict(page), 'The new GAME.DAT is ready: download it below, then copy it over the GAME.DAT ' +
        'in the game folder.');
      const [download] = await Promise.all([page.waitForEvent('download'), page.click('#download-link')]);
      const digest = (bytes) => createHash('sha256').update(bytes).digest('hex');
      assert.equal(digest(await readFile(await download.path())), digest(withChanges(dat, written)));
      await close();
    } finally {
      await rm(dir, { recursive: true, force: true });
    }
  });
}

test('opened from a file, the page runs its core with no request', async () => {
  const dir = await mkdtemp(path.join(tmpdir(), 'zelvik-page-'));
  try {
    for (const f of ['index.html', 'app.js', 'style.css', 'zelvik-update-web.js', 'zelvik-list-web.js'])
      await copyFile(path.join(pageDir, f), path.join(dir, f));
    await writeFile(path.join(dir, 'GAME.DAT'), pattern(len118));
    await writeFile(path.join(dir, 'changes.118'), listOf(changes));
    const context = await browser.newContext();
    const page = await context.newPage();
    const requests = [];
    const errors = [];
    page.on('request', (r) => requests.push(r.url()));
    page.on('console', (m) => { if (m.type() === 'error') errors.push(m.text()); });
    await page.goto(pathToFileURL(path.join(dir, 'index.html')).href);
    await page.click('#file-choice summary');
    await page.setInputFiles('#game-file', path.join(dir, 'GAME.DAT'));
    await page.setInputFiles('#list-file', path.join(dir, 'changes.118'));
    await page.click('#use-files');
    await waitForConsole(page, 'fits: zelvik-update will change 3 bytes');
    for (const url of requests) assert.ok(url.startsWith('file://'), `a request left the page: ${url}`);
    assert.deepEqual(errors, []);
    await context.close();
  } finally {
    await rm(dir, { recursive: true, force: true });
  }
});

// No sideways scrolling: at 200 % zoom of a 1280-pixel window (640 CSS
// pixels), and at 400 % (320), with the file inputs open and a long word
// quoted in the verdict; in the dark scheme too.
for (const [name, options] of [
  ['200 % zoom', { viewport: { width: 640, height: 800 }, deviceScaleFactor: 2 }],
  ['400 % zoom', { viewport: { width: 320, height: 800 }, deviceScaleFactor: 4 }],
  ['400 % zoom, dark scheme', { viewport: { width: 320, height: 800 }, deviceScaleFactor: 4, colorScheme: 'dark' }],
]) {
  test(`readable at ${name}: one column, no sideways scrolling, long words wrapped`, async () => {
    const { page, done: close } = await openPage({ 'game.dat': pattern(len118), 'changes.118': text('Q'.repeat(60) + ' 00 11\r\n') },
                                         { context: options });
    const width = () => page.evaluate(() => [document.documentElement.scrollWidth, document.documentElement.clientWidth]);
    let [scroll, client] = await width();
    assert.ok(scroll <= client, `the page is ${scroll} px wide in a ${client} px window`);
    await page.click('#file-choice summary');
    await chooseFolder(page);
    await waitForRun(page);
    assert.ok((await verdict(page)).includes('Q'.repeat(44) + '...'));
    [scroll, client] = await width();
    assert.ok(scroll <= client, `with the verdict, the page is ${scroll} px wide in a ${client} px window`);
    if (options.colorScheme === 'dark') {
      const [ink, paper] = await page.evaluate(() => [getComputedStyle(document.body).color,
                                                      getComputedStyle(document.documentElement).backgroundColor]);
      const light = (c) => c.match(/\d+/g).slice(0, 3).reduce((a, b) => a + Number(b), 0) / 3;
      assert.ok(light(paper) < 64 && light(ink) > 192, `dark scheme: ${ink} on ${paper}`);
    }
    await axeClean(page, `at ${name}`);
    await close();
  });
}

// A million records over a 1.2 MB GAME.DAT: the time from the key press to
// "Update finished." beside the console program's on the same list, and
// the tab's peak memory above what it held before. More than half the file
// changes, so GAME.DAT is written whole, once.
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

// A folder of the origin-private file system made in the page: game.dat
// of n bytes of pattern(n), written in parts, and changes.118 of list.
function writeFolder(page, folder, n, list) {
  return page.evaluate(async ([folder, n, list]) => {
    const dir = await (await navigator.storage.getDirectory()).getDirectoryHandle(folder, { create: true });
    const part = new Uint8Array(8 << 20);
    for (let i = 0; i < part.length; ++i) part[i] = (i * 31 + 7) & 255;
    let w = await (await dir.getFileHandle('game.dat', { create: true })).createWritable();
    for (let a = 0; a < n; a += part.length) await w.write(part.subarray(0, Math.min(part.length, n - a)));
    await w.close();
    w = await (await dir.getFileHandle('changes.118', { create: true })).createWritable();
    await w.write(new TextEncoder().encode(list));
    await w.close();
  }, [folder, n, list]);
}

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
