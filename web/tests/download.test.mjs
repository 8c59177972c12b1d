// The files path, without a folder: the files chosen, the new GAME.DAT
// downloaded, and the page opened from a file.
// On the files path, a run that leaves GAME.DAT as chosen takes the link
// to a download of an earlier run away.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readFile, writeFile, mkdtemp, rm, copyFile } from 'node:fs/promises';
import { createHash } from 'node:crypto';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { pathToFileURL } from 'node:url';
import {
  pageDir, len118, len119, pattern, hex, listOf, withChanges, openPage, consoleText, verdict, disabled,
  waitForConsole, answerMenu, waitForRun, axeClean, checking, changes, every, browser,
} from './harness.mjs';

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
