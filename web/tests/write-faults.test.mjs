// The write-back left or failing at each of its steps: GAME.DAT as it
// was, and the job finished once the cause is gone.
// Leaving the page at every step of the write-back, in place (a few spans)
// and whole (many spans, or a long file): GAME.DAT is as it was, for the
// browser puts the bytes in place only at close(), and GAME.BAK is whole
// (a write in place comes after it; one of the whole file goes on while
// GAME.BAK takes its name, and its close waits for that, so that before
// the close there may be no GAME.BAK yet, and there is none while it is
// being renamed); the page opened again updates it.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import {
  len118, pattern, listOf, text, withChanges, writeLog, setWriteFault, openPage, reopen, leave, chooseFolder,
  fileBytes, exists, consoleText, verdict, focused, waitForConsole, waitForRun, checking, changes, done,
  undone, madeBackup, every, quota,
} from './harness.mjs';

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

// A write that fails (no room, the right withdrawn, the file locked) at
// any step: the page says so, naming the kind of failure, and that
// GAME.DAT is as it was, which it is, and does not say the update or undo
// is done; once the cause is gone, the same button finishes the job. A
// backup that cannot be made stops the update before GAME.DAT is written,
// and leaves no half GAME.BAK behind.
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
