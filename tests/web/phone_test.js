// A phone (Pixel 7: touch, 2.625 device pixels a CSS pixel). The keypad's
// keys are finger-sized, named by direction, and keep no hover shade. The
// custom world is played from a key of a hardware keyboard at the menu: the
// text field comes up by itself for each question and goes with the last
// answer; the crystals' name is typed through a composing soft keyboard
// (each character once, and a Backspace sent as key code 229 deletes one),
// with hostile markup the game draws as glyphs only; the keypad moves the
// person. Then a whole standard game by taps, and a tap after its end starts
// the next game.
'use strict';
const { devices } = require('playwright-core');
const { serve, launch, readPicture, reference, expectPicture, steps, openGame, pageShape, fixTime } = require('./support');
const { playBoard } = require('./route_finder');

const NAME = '<img src=x onerror="window.hit=1">';
const STATUS_TOP = 29 * 16;
const KEYS = { 8: 'up', 4: 'left', 6: 'right', 2: 'down' };

function personAt(picture) {
  const px = (r, c, x, y) => picture.pixels[(16 * (r - 1) + y) * 640 + 8 * (c - 1) + x];
  for (let r = 1; r <= 29; r++) for (let c = 1; c <= 79; c++) if (px(r, c, 1, 3) === 7) return { r, c, wall: (rr, cc) => px(rr, cc, 6, 10) === 2 };
  return null;
}

const focused = (page) => page.evaluate(() => document.activeElement && document.activeElement.id);
const asked = (page) => page.waitForFunction(() => document.activeElement === document.getElementById('typing'), null, { timeout: 3000 })
  .catch(() => { throw new Error('the text field did not come up for the question'); });

// Typing through a soft keyboard that composes: the word grows a letter at a
// time as composition updates, then is committed, as the browser's IME path does.
async function compose(cdp, word) {
  for (let i = 1; i <= word.length; i++) {
    await cdp.send('Input.imeSetComposition', { text: word.slice(0, i), selectionStart: i, selectionEnd: i });
  }
  await cdp.send('Input.insertText', { text: word });
}

// Backspace as many Android keyboards send it: a key-down of code 229 and
// the deletion of the character before the cursor in the field.
const backspace229 = (page) => page.evaluate(() => {
  const field = document.getElementById('typing');
  const e = new KeyboardEvent('keydown', { key: 'Unidentified', bubbles: true, cancelable: true });
  Object.defineProperty(e, 'keyCode', { value: 229 });
  field.dispatchEvent(e);
  document.execCommand('delete');
});

(async () => {
  const server = await serve(process.env.SQ_WEB_PAGE);
  const browser = await launch();
  const context = await browser.newContext({ ...devices['Pixel 7'] });
  await fixTime(context);
  let page, markup, cdp;
  await steps([
    ['the keypad: keys of 48 x 48 CSS px or more, named by direction, and the text field', async () => {
      page = await openGame(context, server.url);
      for (const id of ['#keypad', '#typing']) if (!(await page.isVisible(id))) throw new Error(`${id} is not shown on a phone`);
      const keys = await page.$$eval('#keypad button', (bs) => bs.map((b) => ({ label: b.getAttribute('aria-label'), w: b.getBoundingClientRect().width, h: b.getBoundingClientRect().height })));
      const labels = keys.map((k) => k.label).join(', ');
      if (labels !== 'up 8, left 4, right 6, down 2, Enter, Backspace') throw new Error(`the keys are named ${labels}`);
      for (const k of keys) if (k.w < 48 || k.h < 48) throw new Error(`${k.label} is ${k.w}x${k.h} CSS px`);
      markup = await page.evaluate(pageShape);
    }],
    ['the keypad\'s Enter ends the title, and the tapped key keeps no hover shade', async () => {
      const shade = () => page.$$eval('#keypad button', (bs) => bs.map((b) => getComputedStyle(b).backgroundColor));
      const before = await shade();
      await page.tap('#keypad .enter');
      await expectPicture(page, reference(['keys', '\r']), 'menu', 10, 'console');
      const after = await shade();
      if (after.join() !== before.join()) throw new Error(`the keys' shades went from ${before} to ${after}`);
      if ((await focused(page)) === 'typing') throw new Error('the text field came up with no question asked');
    }],
    ['each question brings up the text field by itself; the name composed arrives once, a 229 Backspace deletes', async () => {
      await page.keyboard.press('Shift+KeyM');
      await asked(page);
      await page.keyboard.type('5');
      await page.tap('#keypad .enter');
      await page.waitForTimeout(100);
      await asked(page);
      // Nine crystals, not one: a lone crystal drawn under the start cell
      // (about one board in 1700) would end the game at once.
      await page.keyboard.type('9');
      await page.tap('#keypad .enter');
      await page.waitForTimeout(100);
      await asked(page);
      cdp = await context.newCDPSession(page);
      await page.keyboard.type(NAME);
      await compose(cdp, 'Gems');
      await page.keyboard.type('x');
      await page.waitForTimeout(100);
      await backspace229(page);
      await page.waitForTimeout(100);
      await page.tap('#keypad .enter');
      await page.waitForFunction(() => window.sqPage.rows() === 480);
      const want = reference(['keys', `\rM5\r9\r${NAME}Gems\r`]);
      const shown = await readPicture(page, 'console');
      for (let i = STATUS_TOP * 640; i < 480 * 640; i++) {
        if (shown.pixels[i] !== want.on[i]) throw new Error(`the status line differs from the native one (with the name ${NAME}Gems) at pixel ${i % 640},${Math.floor(i / 640)}`);
      }
    }],
    ['with the last answer the text field goes, the play area in view; the name reached the page as glyphs only', async () => {
      if ((await focused(page)) === 'typing') throw new Error('the text field stayed up on the board');
      if (await page.evaluate(() => window.scrollY)) throw new Error('the page stayed scrolled');
      if (await page.evaluate(() => window.hit)) throw new Error('the name ran as markup');
      if ((await page.evaluate(pageShape)) !== markup) throw new Error('the page changed while the player typed');
    }],
    ['the keypad moves the person', async () => {
      for (const [key, dr, dc] of [['right', 0, 1], ['down', 1, 0], ['left', 0, -1], ['up', -1, 0]]) {
        const before = personAt(await readPicture(page, 'console'));
        const presented = await page.evaluate(() => window.sqPage.timing.presented);
        await page.tap(`#keypad .${key}`);
        await page.waitForFunction((n) => window.sqPage.timing.presented > n, presented, { timeout: 2000 });
        const after = personAt(await readPicture(page, 'console'));
        const blocked = before.wall(before.r + dr, before.c + dc);
        const want = blocked ? [before.r, before.c] : [before.r + dr, before.c + dc];
        if (!after || after.r !== want[0] || after.c !== want[1]) throw new Error(`${key}: the person is at ${after && [after.r, after.c]}, want ${want}`);
      }
      if (page.errors.length) throw new Error('page errors: ' + page.errors.join('; '));
    }],
    ['a whole standard game by taps; after its end a tap of Enter starts the next', async () => {
      const game = await openGame(context, server.url);
      await game.tap('#keypad .enter');
      await game.waitForTimeout(200);
      const at = Date.parse('2026-12-22T10:00:00Z');
      await game.evaluate((t) => { window.fixedTime = t; }, at);
      await game.tap('#typing');
      await game.keyboard.type('p');
      await game.waitForFunction(() => window.sqPage.rows() === 480);
      await game.evaluate(() => document.getElementById('typing').blur());
      await game.evaluate((t) => { window.fixedTime = t; }, at + 14500);
      const taken = await playBoard(game, {}, 90, 0, (key) => game.tap(`#keypad .${KEYS[key]}`));
      if (taken < 20) throw new Error(`only ${taken} steps`);
      await game.waitForTimeout(100);
      await game.tap('#keypad .enter');  // "It took you ..."
      await asked(game);                 // the best times' closing prompt
      await game.tap('#keypad .enter');
      await game.waitForFunction(() => window.sqPage.finished(), null, { timeout: 5000 });
      if ((await focused(game)) === 'typing') throw new Error('the text field stayed up after the game');
      await Promise.all([game.waitForNavigation(), game.tap('#keypad .enter')]);
      await game.waitForFunction(() => window.sqPage && window.sqPage.timing.presented > 0 && !window.sqPage.finished());
      if (game.errors.length) throw new Error('page errors: ' + game.errors.join('; '));
    }],
  ]);
  await browser.close();
  await server.close();
})();
