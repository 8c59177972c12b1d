// Undo, and GAME.BAK offered and put back where undo cannot take the
// list back.
// After "Update GAME.DAT anyway" the list's present values are not what
// GAME.DAT held: Undo does not write them, and offers GAME.BAK, which the
// page made before that update, back byte for byte.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { createHash } from 'node:crypto';
import {
  nodeList, len118, pattern, listOf, text, withChanges, writeLog, setWriteFault, openPage, putFiles,
  chooseFolder, fileBytes, exists, consoleText, verdict, focused, waitForConsole, waitForRun, axeClean,
  consoleRun, changes,
} from './harness.mjs';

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
