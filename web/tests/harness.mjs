// The harness of the page's tests, which run it in headless Chromium,
// driven by playwright-core: each test file that imports it gets a small
// server of the built page on 127.0.0.1 and a browser of its own, started
// before its tests and stopped after them. A directory picker cannot be
// clicked in a headless browser, so each test hands the page a folder of
// the origin-private file system, which has the same interface; that needs
// a secure origin with storage, hence the server. Here too: the fakes put
// into the page (testFs, writeSpy), the helpers that drive it as a player
// does, and the console programs run on the same files.
//
//   ZELVIK_PAGE           the folder of the built page (index.html, app.js,
//                         cores); the Node build of the programs lies in
//                         the folder above it
//   CHROMIUM              the browser (default: chromium on PATH)
//   ZELVIK_NATIVE_UPDATE  the console zelvik-update to time beside the page
//                         (default: build/zelvik-update of this checkout)
//   ZELVIK_SCREENSHOT     where to save a screenshot of the typical run
import { before, after } from 'node:test';
import assert from 'node:assert/strict';
import { createServer } from 'node:http';
import { readFile, writeFile, mkdtemp, rm } from 'node:fs/promises';
import { execFileSync, spawnSync } from 'node:child_process';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { chromium } from 'playwright-core';

export const pageDir = process.env.ZELVIK_PAGE;
if (!pageDir) throw new Error('ZELVIK_PAGE names the built page');
const testDir = path.dirname(fileURLToPath(import.meta.url));
export const nodeList = path.join(pageDir, '..', 'zelvik-list.js');
export const nativeUpdate = process.env.ZELVIK_NATIVE_UPDATE || path.join(testDir, '..', '..', 'build', 'zelvik-update');
export const len118 = 1212321;
export const len119 = 1212837;
const types = { '.html': 'text/html', '.js': 'text/javascript', '.css': 'text/css' };

let server, axeSource;
// The page's origin and the browser, once before() has started them.
export let origin, browser;
// Every request the server could not answer: a normal run asks for none.
const missed = [];

export function chromiumPath() {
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
export function pattern(n) {
  const b = new Uint8Array(n);
  for (let i = 0; i < n; ++i) b[i] = (i * 31 + 7) & 255;
  return b;
}

export function hex(v, digits) { return v.toString(16).toUpperCase().padStart(digits, '0'); }

export function listOf(changes, present = (pos) => (pos * 31 + 7) & 255) {
  return changes.map(([pos, v]) => `${hex(pos, 8)}: ${hex(present(pos), 2)} ${hex(v, 2)}\r\n`).join('');
}

export const text = (s) => new TextEncoder().encode(s);

export function withChanges(bytes, changes) {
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
export const writeLog = (page) => page.evaluate(() => window.writes.log);
export const setWriteFault = (page, fail, delay = 0) =>
  page.evaluate(([fail, delay]) => Object.assign(window.writes, { fail, log: [], n: 0, delay }), [fail, delay]);

const b64 = (bytes) => Buffer.from(bytes).toString('base64');

// A page with a fresh origin-private folder holding the given files (a
// name may name a folder inside: "a/game.dat"). Every request it makes and
// every error in its console is recorded; done() closes it and checks
// that its console stayed quiet.
export async function openPage(files, { noPicker = false, context: options = {} } = {}) {
  const context = await browser.newContext({ acceptDownloads: true, ...options });
  // A loaded machine is slow, not wrong: every wait of the page's own may
  // take minutes before it counts as one that never ends.
  context.setDefaultTimeout(180000);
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
export async function reopen(context) {
  const page = await context.newPage();
  await page.addInitScript(testFs);
  await page.addInitScript(writeSpy);
  await page.goto(origin + '/index.html');
  return page;
}

// Files written as another program or tab would write them.
export async function putFiles(page, files) {
  for (const [name, bytes] of Object.entries(files)) await page.evaluate(([n, b]) => window.testFs.write(n, b), [name, b64(bytes)]);
}

// A file of n bytes of pattern(n) written in the page, in parts (too long
// to pass in one piece), and left out of the write log as the files of
// openPage are; and the SHA-256 of a file there, in hex.
export const writeLong = (page, name, n) => page.evaluate(async ([name, n]) => {
  const part = new Uint8Array(8 << 20);
  for (let i = 0; i < part.length; ++i) part[i] = (i * 31 + 7) & 255;
  const root = await navigator.storage.getDirectory();
  const w = await (await root.getFileHandle(name, { create: true })).createWritable();
  for (let a = 0; a < n; a += part.length) await w.write(part.subarray(0, Math.min(part.length, n - a)));
  await w.close();
  window.writes.log.length = 0;
}, [name, n]);
export const fileDigest = (page, name) => page.evaluate(async (name) => {
  const bytes = await (await (await (await navigator.storage.getDirectory()).getFileHandle(name)).getFile()).arrayBuffer();
  return [...new Uint8Array(await crypto.subtle.digest('SHA-256', bytes))].map((b) => b.toString(16).padStart(2, '0')).join('');
}, name);

// Leaves the page as the player does, confirming when it asks first:
// resolves, once it is closed, to the kind of dialog it showed, or null.
export async function leave(page) {
  let asked = null;
  page.once('dialog', (d) => { asked = d.type(); d.accept(); });
  const closed = new Promise((resolve) => page.once('close', resolve));
  await page.close({ runBeforeUnload: true });
  await closed;
  return asked;
}

// Chooses the folder (the origin-private root, or a folder in it) as the
// picker would; resolves to 'busy' when the page refused it.
export const chooseFolder = (page, sub = '') =>
  page.evaluate(async (sub) => window.zelvik.openFolder(await window.testFs.dir(sub)), sub);

export async function fileBytes(page, name) {
  return new Uint8Array(Buffer.from(await page.evaluate((n) => window.testFs.read(n), name), 'base64'));
}

export const exists = (page, name) => page.evaluate((n) => window.testFs.exists(n), name);
export const consoleText = (page) => page.locator('#console').textContent();
export const verdict = (page) => page.locator('#verdict').textContent();
export const focused = (page) => page.evaluate(() => document.activeElement.id);
export const disabled = (page, ids) => page.evaluate((ids) => ids.map((id) => document.getElementById(id).disabled), ids);
export const controls = ['pick-folder', 'game-file', 'list-file', 'use-files', 'update', 'undo'];

// A wait that ends without the text says what the page showed instead.
export async function waitForConsole(page, text) {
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
export async function updateWithAnswer(page, answer) {
  await answerMenu(page, answer);
  await waitForConsole(page, 'Update finished.');
  await waitForRun(page);
}

// Update GAME.DAT clicked and its menu answered, as the player does.
export async function answerMenu(page, answer) {
  await page.click('#update');
  await page.waitForSelector('#menu:not([hidden])');
  await page.fill('#answer', answer);
  await page.press('#answer', 'Enter');
}

// The end of a run: its verdict is set and the page takes input again.
export async function waitForRun(page) {
  await page.waitForFunction(() => document.getElementById('verdict').textContent !== '' &&
                                   !document.getElementById('pick-folder').disabled);
}

// axe-core finds nothing in the page as it is now.
export async function axeClean(page, state) {
  if (!(await page.evaluate(() => typeof window.axe === 'object'))) await page.evaluate(axeSource);
  const found = await page.evaluate(async () => (await window.axe.run(document)).violations
    .map((v) => `${v.id}: ${v.nodes.map((n) => n.target.join(' ')).join(', ')}`));
  assert.deepEqual(found, [], `axe-core finds nothing ${state}`);
}

// What a program of the Node build prints (standard output and error, in
// order) when run in a fresh folder holding files.
export async function consoleRun(script, args, files, input = '') {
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
export async function consoleRunFiles(script, args, files) {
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

export const checking = 'Checking your Zelvik-Version:\n';
export const changes = [[0x1f0, 0x5e], [0x1f1, 0x4f], [0x12345, 0xff]];
export const done = 'Done: GAME.DAT in your folder is written.';
export const undone = (list) => `Done: ${list} is undone; GAME.DAT in your folder is written.`;
export const madeBackup = ' Before writing, the page made GAME.BAK, a copy of GAME.DAT as it was.';
// The writes of a backup of n bytes: GAME.BAK.tmp whole, then renamed.
export const backupLog = (n) => ['open GAME.BAK.tmp', `write GAME.BAK.tmp ${n}`, 'close GAME.BAK.tmp', 'move GAME.BAK.tmp GAME.BAK'];

// The write log of a GAME.DAT of len118 bytes written whole beside its
// backup (game: its own lines): each file's steps in their order, and
// GAME.DAT's bytes put in place only once GAME.BAK took its name.
export function assertBeside(log, game) {
  assert.deepEqual(log.filter((l) => l.includes('GAME.BAK')), backupLog(len118));
  assert.deepEqual(log.filter((l) => l.includes('game.dat')), game);
  assert.equal(log.length, backupLog(len118).length + game.length);
  assert.ok(log.indexOf('close game.dat') > log.indexOf('move GAME.BAK.tmp GAME.BAK'), log.join(' | '));
}


// Positions from `from` on, `step` apart: n of them.
export const every = (from, step, n) => Array.from({ length: n }, (_, k) => from + k * step);

// Why a write failed, as the page says it of a full disk.
export const quota = 'the browser has no room for it (the disk is full, or the storage the browser allows this page is ' +
              'used up): free some space and try again';

// A folder of the origin-private file system made in the page: game.dat
// of n bytes of pattern(n), written in parts, and changes.118 of list.
export function writeFolder(page, folder, n, list) {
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
