// The check and its verdict, the files it finds by the programs' names,
// what the programs print, and the files read afresh for every run.
// Several lists of which none fits: the check's closing line is the
// verdict's words, and the update is offered only "anyway".
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { writeFile, mkdtemp, rm } from 'node:fs/promises';
import { createHash } from 'node:crypto';
import { tmpdir } from 'node:os';
import path from 'node:path';
import {
  pageDir, nodeList, len118, len119, pattern, hex, listOf, text, withChanges, writeLog, openPage, putFiles,
  writeLong, fileDigest, chooseFolder, fileBytes, consoleText, verdict, focused, disabled, waitForConsole,
  updateWithAnswer, waitForRun, axeClean, consoleRun, consoleRunFiles, checking, changes, done, undone,
  madeBackup, every,
} from './harness.mjs';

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
