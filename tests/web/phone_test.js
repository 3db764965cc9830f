// A phone: touch, a narrow portrait screen, three device pixels per CSS
// pixel. The on-screen keypad and the page's text field (there from the
// start) play the custom world: its questions answered in the text field,
// the crystals' name hostile markup that the game draws as glyphs only, and
// a few moves from the keypad.
'use strict';
const { serve, launch, readPicture, reference, expectPicture, steps, openGame, pageShape } = require('./support');

const NAME = '<img src=x onerror="window.hit=1">';
const STATUS_TOP = 29 * 16;

function personAt(picture) {
  const px = (r, c, x, y) => picture.pixels[(16 * (r - 1) + y) * 640 + 8 * (c - 1) + x];
  for (let r = 1; r <= 29; r++) for (let c = 1; c <= 79; c++) if (px(r, c, 1, 3) === 7) return { r, c, wall: (rr, cc) => px(rr, cc, 6, 10) === 2 };
  return null;
}

(async () => {
  const server = await serve(process.env.SQ_WEB_PAGE);
  const browser = await launch();
  const context = await browser.newContext({ viewport: { width: 390, height: 844 }, deviceScaleFactor: 3, isMobile: true, hasTouch: true });
  let page, markup;
  await steps([
    ['the keypad and the text field are there from the start', async () => {
      page = await openGame(context, server.url);
      for (const id of ['#keypad', '#typing']) if (!(await page.isVisible(id))) throw new Error(`${id} is not shown on a phone`);
      const k = await page.evaluate(() => window.sqPage.scale());
      if (!Number.isInteger(k)) throw new Error(`scale ${k}`);
      markup = await page.evaluate(pageShape);
    }],
    ['the keypad\'s Enter ends the title', async () => {
      await page.tap('#keypad .enter');
      await expectPicture(page, reference(['keys', '\r']), 'menu');
    }],
    ['the questions take their answers from the text field', async () => {
      await page.tap('#typing');
      for (const answer of ['M', '5', '1', NAME]) {
        await page.keyboard.type(answer);
        if (answer !== 'M') await page.tap('#keypad .enter');
        await page.waitForTimeout(100);
      }
      await page.waitForFunction(() => document.getElementById('screen').height / window.sqPage.scale() === 480);
      const want = reference(['keys', `\rM5\r1\r${NAME}\r`]);
      const shown = await readPicture(page);
      for (let i = STATUS_TOP * 640; i < 480 * 640; i++) {
        if (shown.pixels[i] !== want.on[i]) throw new Error(`the status line differs from the native one at pixel ${i % 640},${Math.floor(i / 640)}`);
      }
    }],
    ['the name is drawn as glyphs only: nothing reached the page', async () => {
      if (await page.evaluate(() => window.hit)) throw new Error('the name ran as markup');
      if ((await page.evaluate(pageShape)) !== markup) throw new Error('the page changed while the player typed');
    }],
    ['the keypad moves the person', async () => {
      for (const [key, dr, dc] of [['right', 0, 1], ['down', 1, 0], ['left', 0, -1], ['up', -1, 0]]) {
        const before = personAt(await readPicture(page));
        const presented = await page.evaluate(() => window.sqPage.timing.presented);
        await page.tap(`#keypad .${key}`);
        await page.waitForFunction((n) => window.sqPage.timing.presented > n, presented, { timeout: 2000 });
        const after = personAt(await readPicture(page));
        const blocked = before.wall(before.r + dr, before.c + dc);
        const want = blocked ? [before.r, before.c] : [before.r + dr, before.c + dc];
        if (!after || after.r !== want[0] || after.c !== want[1]) throw new Error(`${key}: the person is at ${after && [after.r, after.c]}, want ${want}`);
      }
      if (page.errors.length) throw new Error('page errors: ' + page.errors.join('; '));
    }],
  ]);
  await browser.close();
  await server.close();
})();
