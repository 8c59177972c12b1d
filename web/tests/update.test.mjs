// An update through the page: the typical run, the spans written back,
// what is made ready while the lists are read, one run at a time, and the
// progress of long work.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import {
  len118, pattern, listOf, text, withChanges, writeLog, setWriteFault, openPage, leave, chooseFolder,
  fileBytes, exists, consoleText, verdict, focused, disabled, controls, waitForConsole, updateWithAnswer,
  waitForRun, axeClean, checking, changes, done, madeBackup, backupLog, every, origin,
} from './harness.mjs';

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
