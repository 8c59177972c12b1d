// Making and joining lists in the page: the lists it offers for download
// are byte for byte those the console's zelvik-list make and join write
// of the same files, and its refusals and collisions are theirs, word for
// word; the part stays out of the way until opened, and is clean to
// axe-core and one column at 320 px.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { mkdtemp, rm, writeFile, readFile } from 'node:fs/promises';
import { spawnSync } from 'node:child_process';
import { tmpdir } from 'node:os';
import path from 'node:path';
import {
  nativeUpdate, len118, pattern, withChanges, openPage, consoleText, axeClean, chooseFolder, waitForRun, fileBytes,
  putFiles, text, exists, focused,
} from './harness.mjs';

const nativeList = path.join(path.dirname(nativeUpdate), 'zelvik-list');

// zelvik-list run natively in a folder of this test's own holding files:
// its standard output (bytes), standard error and status.
async function native(args, files) {
  const dir = await mkdtemp(path.join(tmpdir(), 'zelvik-lists-'));
  try {
    for (const [name, bytes] of Object.entries(files)) await writeFile(path.join(dir, name), bytes);
    const r = spawnSync(nativeList, args, { cwd: dir, maxBuffer: 1 << 28 });
    return { out: new Uint8Array(r.stdout), err: r.stderr.toString('latin1'), status: r.status };
  } finally {
    await rm(dir, { recursive: true, force: true });
  }
}

const asInput = (name, bytes) => ({ name, mimeType: 'application/octet-stream', buffer: Buffer.from(bytes) });

// The page's answer to a click of button: the list it offers (null for
// none), what it says, and what its console shows.
async function run(page, button) {
  await page.evaluate(() => { document.getElementById('lists-verdict').textContent = ''; });
  await page.click(button);
  await page.waitForFunction(() => document.getElementById('lists-verdict').textContent !== '' &&
                                   !document.getElementById('make').disabled);
  const offered = await page.evaluate(() => !document.getElementById('lists-download').hidden);
  let list = null;
  if (offered) {
    const [download] = await Promise.all([page.waitForEvent('download'), page.click('#lists-download-link')]);
    list = { name: download.suggestedFilename(), bytes: new Uint8Array(await readFile(await download.path())) };
  }
  return { list, said: await page.locator('#lists-verdict').textContent(), shown: await consoleText(page) };
}

async function makeInPage(page, oldBytes, newBytes, typed = '') {
  await page.setInputFiles('#make-old', asInput('old.dat', oldBytes));
  await page.setInputFiles('#make-new', asInput('new.dat', newBytes));
  await page.fill('#make-name', typed);
  return run(page, '#make');
}

const base = pattern(len118);
const wide = 17 << 20;

test('make: the list zelvik-list make writes, and its refusals in its words', async () => {
  const { page, done } = await openPage({});
  await page.click('#make-join summary');
  await axeClean(page, 'with the part for list makers open');
  const changed = withChanges(base, [[0x1f0, 0x5e], [0x1f1, 0x4f], [0x12345, 0xff], [len118 - 1, 0]]);
  const bigOld = pattern(wide);
  const cases = [
    ['the 1.2 MB file', base, changed, '', 'changes.118'],
    ['a file past 16 MiB: the wide offsets', bigOld, withChanges(bigOld, [[5, 1], [0x1000010, 2], [wide - 1, 3]]),
     'wide.lst', 'wide.lst'],
  ];
  for (const [what, a, b, typed, name] of cases) {
    const n = await native(['make', 'old.dat', 'new.dat'], { 'old.dat': a, 'new.dat': b });
    assert.equal(n.status, 0, n.err);
    const r = await makeInPage(page, a, b, typed);
    assert.ok(r.list, `${what}: a list offered (${r.said})`);
    assert.equal(r.list.name, name, what);
    assert.deepEqual(r.list.bytes, n.out, `${what}: the console's bytes`);
    // Its trailer's lines: the lengths and both digests.
    const tail = Buffer.from(n.out).toString('latin1').split('\r\n').slice(-4, -1).join('\n');
    assert.ok(r.shown.includes(tail), `${what}: the trailer shown\n${r.shown}`);
  }
  await axeClean(page, 'with a list made');
  for (const [what, a, b] of [
    ['two lengths', base, base.subarray(0, len118 - 1)],
    ['identical files', base, base],
    ['a difference at byte 0', base, withChanges(base, [[0, 1]])],
  ]) {
    const n = await native(['make', 'old.dat', 'new.dat'], { 'old.dat': a, 'new.dat': b });
    assert.equal(n.status, 3, what);
    const r = await makeInPage(page, a, b);
    assert.equal(r.list, null, `${what}: nothing offered`);
    assert.ok(r.shown.endsWith(n.err + '\n'), `${what}: make's words\n${n.err}\n${r.shown}`);
    assert.ok(r.said.includes(n.err.replace('zelvik-list: ', '').trim()), what);
  }
  await axeClean(page, 'with a refusal');
  // Each file as a folder's GAME.DAT; a file chosen afterwards takes its
  // place.
  await putFiles(page, { 'a/game.dat': base, 'b/GAME.DAT': changed, 'c/other.dat': base });
  const fromFolder = (side, dir) => page.evaluate(async ([side, dir]) =>
    window.zelvik.makeFolder(side, await window.testFs.dir(dir)), [side, dir]);
  await fromFolder('old', 'a');
  await fromFolder('new', 'b');
  assert.equal(await page.locator('#make-new-folder-name').textContent(), 'GAME.DAT of the folder b');
  await page.fill('#make-name', '');
  let r = await run(page, '#make');
  const n = await native(['make', 'old.dat', 'new.dat'], { 'old.dat': base, 'new.dat': changed });
  assert.deepEqual(r.list.bytes, n.out, 'from two folders: the console\'s bytes');
  assert.ok(r.shown.includes('$ zelvik-list make game.dat GAME.DAT > changes.118'), r.shown);
  await fromFolder('old', 'c');
  assert.ok((await page.locator('#lists-verdict').textContent()).includes('There is no GAME.DAT in the folder c'));
  await page.setInputFiles('#make-old', asInput('old.dat', base));
  await page.setInputFiles('#make-new', asInput('new.dat', base));
  r = await run(page, '#make');
  assert.equal(r.list, null, 'the files chosen afterwards, the same bytes: nothing');
  // A file that cannot be read (gone since it was chosen) is named, in
  // make's words.
  await page.evaluate(() => window.testFs.remove('a/game.dat'));
  await fromFolder('old', 'b');
  await page.evaluate(() => window.testFs.remove('b/GAME.DAT'));
  r = await run(page, '#make');
  assert.equal(r.list, null);
  assert.match(r.shown, /\nzelvik-list: cannot read GAME\.DAT: [^\n]+\n\n$/);
  await done();
});

// Lists as the console makes them: from a to b.
async function made(a, b) {
  const n = await native(['make', 'a', 'b'], { a, b });
  assert.equal(n.status, 0, n.err);
  return n.out;
}

async function joinInPage(page, lists, typed = '') {
  // Emptied first, then added one at a time in the order given.
  while (await page.locator('#join-order li').count()) await page.click('#join-remove-0');
  for (const [name, bytes] of lists) await page.setInputFiles('#join-files', asInput(name, bytes));
  await page.fill('#join-name', typed);
  return run(page, '#join');
}

test('join: the list zelvik-list join writes over the folder\'s GAME.DAT, and its collisions and refusals', async () => {
  const fixed = withChanges(base, [[0x1f0, 0x5e], [0x100, 0x11]]);
  const translated = withChanges(fixed, [[0x2000, 0x22], [0x100, 0x33]]);
  const other = withChanges(base, [[0x1f0, 0x77]]);
  const fix = await made(base, fixed);
  const lang = await made(fixed, translated);
  const clash = await made(base, other);
  // A made list changed after it was made: its trailer no longer belongs.
  const damaged = Buffer.from(Buffer.from(fix).toString('latin1').replace('00000100: 07 11', '00000100: 07 12'), 'latin1');
  const bigOld = pattern(wide);
  const bigFix = await made(bigOld, withChanges(bigOld, [[0x1000010, 2]]));
  const bigLang = await made(bigOld, withChanges(bigOld, [[7, 9], [wide - 1, 3]]));
  const { page, done } = await openPage({ 'game.dat': base, 'big/game.dat': bigOld });
  await chooseFolder(page);
  await waitForRun(page);
  await page.click('#make-join summary');
  const cases = [
    ['a chain', '', [['fix.118', fix], ['lang.118', lang]], 'joined.118', 0],
    ['a chain given the wrong way round', 'j.118', [['lang.118', lang], ['fix.118', fix]], null, 3],
    ['a collision', '', [['fix.118', fix], ['clash.118', clash]], null, 3],
    ['a damaged proof', '', [['damaged.118', damaged], ['lang.118', lang]], null, 3],
  ];
  for (const [what, typed, lists, name, status] of cases) {
    const n = await native(['join', ...lists.map(([l]) => l)], { 'game.dat': base, ...Object.fromEntries(lists) });
    assert.equal(n.status, status, `${what}: ${n.err}`);
    const r = await joinInPage(page, lists, typed);
    if (name) {
      assert.ok(r.list, `${what}: a list offered (${r.said})`);
      assert.equal(r.list.name, name, what);
      assert.deepEqual(r.list.bytes, n.out, `${what}: the console's bytes`);
    } else {
      assert.equal(r.list, null, `${what}: nothing offered`);
      assert.ok(r.shown.endsWith(n.err + '\n'), `${what}: join's words\n${n.err}\n${r.shown}`);
    }
    await axeClean(page, `after ${what}`);
  }
  // Into the folder too, under a name that no file there has; a name
  // taken is never written over, whatever the file.
  const chain = cases[0][2];
  await page.check('#join-into');
  let r = await joinInPage(page, chain, 'joined.118');
  assert.deepEqual(await fileBytes(page, 'joined.118'), r.list.bytes);
  assert.ok(r.said.includes('also written into the game folder as joined.118'), r.said);
  await putFiles(page, { 'taken.lst': text('a file of the player\'s') });
  for (const [taken, file, words] of [['taken.lst', 'taken.lst', 'was not written into it'],
                                       ['TAKEN.LST', 'taken.lst', 'was not written into it'],
                                       ['fix.118', 'game.dat', 'is one of the lists'],
                                       ['GAME.DAT', 'game.dat', 'is the name of the game\'s file']]) {
    const before = await fileBytes(page, file);
    r = await joinInPage(page, chain, taken);
    assert.ok(r.said.includes(words), r.said);
    assert.deepEqual(await fileBytes(page, file), before, `${file} as it was`);
  }
  assert.equal(await exists(page, 'TAKEN.LST'), false, 'no second file beside it');
  await page.uncheck('#join-into');
  // Past 16 MiB, in the other folder; and the order changed by its buttons.
  await chooseFolder(page, 'big');
  await waitForRun(page);
  const n = await native(['join', 'fix.lst', 'lang.lst'], { 'game.dat': bigOld, 'fix.lst': bigFix, 'lang.lst': bigLang });
  assert.equal(n.status, 0, n.err);
  while (await page.locator('#join-order li').count()) await page.click('#join-remove-0');
  await page.setInputFiles('#join-files', asInput('lang.lst', bigLang));
  await page.setInputFiles('#join-files', asInput('fix.lst', bigFix));
  // By the keyboard: the focus stays with the list moved, and the status
  // says where it is now.
  await page.focus('#join-up-1');
  await page.keyboard.press('Enter');
  assert.deepEqual(await page.locator('#join-order li span').allTextContents(), ['fix.lst ', 'lang.lst ']);
  assert.equal(await focused(page), 'join-down-0');
  assert.equal(await page.locator('#lists-verdict').textContent(), 'fix.lst is now list 1 of 2.');
  await axeClean(page, 'with two lists in order');
  await page.fill('#join-name', 'big.lst');
  r = await run(page, '#join');
  assert.ok(r.list, r.said);
  assert.deepEqual(r.list.bytes, n.out, 'past 16 MiB: the console\'s bytes');
  await done();
});

test('make and join without a folder picker, and the part closed at first', async () => {
  const { page, done } = await openPage({}, { noPicker: true, context: { viewport: { width: 320, height: 800 } } });
  assert.equal(await page.evaluate(() => document.getElementById('make-join').open), false);
  assert.deepEqual(await page.evaluate(() => ['make-old-folder', 'make-new-folder', 'join-into-part']
    .map((id) => document.getElementById(id).hidden)), [true, true, true], 'no folder offered');
  await page.click('#make-join summary');
  const width = () => page.evaluate(() => document.documentElement.scrollWidth <= document.documentElement.clientWidth);
  assert.ok(await width(), 'one column at 320 px, the part open');
  const changed = withChanges(base, [[0x1f0, 0x5e]]);
  const fix = await made(base, changed);
  await page.setInputFiles('#game-file', asInput('GAME.DAT', base));
  const n = await native(['join', 'fix.118'], { 'game.dat': base, 'fix.118': fix });
  const r = await joinInPage(page, [['fix.118', fix]]);
  assert.ok(r.list, r.said);
  assert.deepEqual(r.list.bytes, n.out);
  assert.ok(await width(), 'one column at 320 px, a list joined');
  await axeClean(page, 'at 320 px, a list joined');
  await done();
});
