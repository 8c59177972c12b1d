// The page readable at any zoom and in the dark scheme (axe-core checks
// run in the other files at the states they reach).
// No sideways scrolling: at 200 % zoom of a 1280-pixel window (640 CSS
// pixels), and at 400 % (320), with the file inputs open and a long word
// quoted in the verdict; in the dark scheme too.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { len118, pattern, text, openPage, chooseFolder, verdict, waitForRun, axeClean } from './harness.mjs';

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
