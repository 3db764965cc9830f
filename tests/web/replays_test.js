// Replays in the page: a native recording opened with the file picker plays
// to the same last picture as the native program, with the verdict shown as
// text; a dropped file starts watching too; a file that is not a replay is
// refused with its reason, which never reaches the page as markup.
'use strict';
const fs = require('fs');
const path = require('path');
const { serve, launch, reference, expectPicture, steps, openGame, scratch } = require('./support');

const STANDARD = path.join(__dirname, '../replays/standard.sqr');

// The replay without its last key: the native run stops where the page's
// last picture was taken (the closing prompt, before its Enter).
function withoutLastKey(text) {
  const lines = text.split('\n');
  const last = lines.map((l) => l.startsWith('key ')).lastIndexOf(true);
  return [...lines.slice(0, last), ...lines.slice(last + 1)].join('\n');
}

(async () => {
  const server = await serve(process.env.SQ_WEB_PAGE);
  const browser = await launch();
  const context = await browser.newContext();
  const dir = scratch();
  await steps([
    ['a native replay opened in the page ends on the native program\'s last picture', async () => {
      const page = await openGame(context, server.url);
      await page.setInputFiles('#replay-file', STANDARD);
      await page.waitForFunction(() => window.sqPage && window.sqPage.watching() !== null);
      const started = Date.now();
      await page.waitForFunction(() => window.sqPage.finished(), null, { timeout: 30000 });
      // Shown as it was played: the keys at their moments, the last at 15.2 s.
      const took = (Date.now() - started) / 1000;
      if (took < 15 || took > 17) throw new Error(`the replay took ${took} s to watch`);
      // Each move shown as it came, not a few at a time: about one picture a key.
      const keys = fs.readFileSync(STANDARD, 'latin1').split('\n').filter((l) => l.startsWith('key ')).length;
      const pictures = await page.evaluate(() => window.sqPage.timing.presented);
      if (pictures < keys * 0.8) throw new Error(`${pictures} pictures for ${keys} keys`);
      const status = await page.textContent('#status');
      if (!status.includes('matches the recording')) throw new Error(`the page says: ${status}`);
      fs.writeFileSync(path.join(dir, 'list.sqr'), withoutLastKey(fs.readFileSync(STANDARD, 'latin1')));
      await expectPicture(page, reference(['replay', path.join(dir, 'list.sqr')], dir), 'last picture', 2);
      if (page.errors.length) throw new Error('page errors: ' + page.errors.join('; '));
      await page.close();
    }],
    ['a dropped replay is watched', async () => {
      const page = await openGame(context, server.url);
      const text = fs.readFileSync(STANDARD, 'latin1');
      await page.evaluate((t) => {
        const data = new DataTransfer();
        data.items.add(new File([t], 'dropped.sqr'));
        document.body.dispatchEvent(new DragEvent('drop', { dataTransfer: data, bubbles: true, cancelable: true }));
      }, text);
      await page.waitForFunction(() => window.sqPage && window.sqPage.watching() !== null);
      if ((await page.evaluate(() => window.sqPage.watching())) !== text) throw new Error('the dropped file is not what the page watches');
      await page.close();
    }],
    ['a file that is not a replay is refused, as text', async () => {
      const page = await openGame(context, server.url);
      const bad = path.join(dir, 'bad.sqr');
      fs.writeFileSync(bad, 'shimmerquestling replay 1\nstart <img src=x onerror="window.hit=1">\n');
      await page.setInputFiles('#replay-file', bad);
      await page.waitForFunction(() => window.sqPage && window.sqPage.finished(), null, { timeout: 5000 });
      const status = await page.textContent('#status');
      if (!status.includes('cannot play the replay: line 2')) throw new Error(`the page says: ${status}`);
      const markup = await page.evaluate(() => document.querySelectorAll('#status *').length + document.querySelectorAll('img').length);
      if (markup !== 0 || await page.evaluate(() => window.hit)) throw new Error('text from the file became markup');
      await page.close();
    }],
  ]);
  await browser.close();
  await server.close();
})();
