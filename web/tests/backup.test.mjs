// GAME.BAK before the first write: kept, made, or refused by the
// library's rule, and whole whenever the page is left.
// GAME.BAK: made before the first write into a folder that has none,
// byte for byte, and said. One that is there is kept only when it is a
// backup of GAME.DAT by the library's rule: its length and, for a list
// with a trailer, the digest of the file the list was made from. Anything
// else under that name stops the update before anything is written and is
// left as it is. A GAME.BAK.tmp left by a backup cut short is removed or
// written over, never kept.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import {
  nodeList, len118, pattern, listOf, text, withChanges, writeLog, openPage, reopen, leave, chooseFolder,
  fileBytes, exists, consoleText, verdict, waitForConsole, waitForRun, consoleRunFiles, changes, done,
  madeBackup, backupLog,
} from './harness.mjs';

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
