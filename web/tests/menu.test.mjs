// The updater's menu, asked by the page before the updater runs: its
// answer picks the list, and is checked as the check's verdict is.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import {
  pattern, listOf, text, withChanges, writeLog, setWriteFault, openPage, putFiles, chooseFolder, fileBytes,
  consoleText, verdict, focused, waitForConsole, waitForRun, axeClean, checking, undone, madeBackup,
} from './harness.mjs';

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
