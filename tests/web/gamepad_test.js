// Gamepads in the page, as in the window: the mapping from readings to keys
// (a table of readings and times), then the page reading a pad through the
// Gamepad API: it listens for pads only with its Gamepad box ticked and
// never while hidden,
// A ends the title, the stick types into the help's line as 8, 4, 6, 2 do,
// one step a push however it wobbles within the dead zone, and a pad that
// leaves takes its held direction with it.
// Headless Chromium has no gamepads, so the page is given one whose
// readings the test sets.
'use strict';
const path = require('path');
const { serve, launch, readPicture, reference, differences, expectPicture, steps, openGame, scratch } = require('./support');
const { GamepadKeys, PAD_REPEAT_DELAY, PAD_REPEAT_INTERVAL } = require(path.join(__dirname, '../../web/gamepad.js'));

const UP = 12, DOWN = 13, A = 0, START = 9;
const buttons = (...down) => Array.from({ length: 17 }, (_, i) => down.includes(i));

// Each row: a reading (buttons pressed, stick x and y) or a repeat check at
// a time, and the keys it must give.
const CASES = [
  ['the D-pad steps once a push', [[0, buttons(UP), 0, 0, ['8']], [0.1, buttons(UP), 0, 0, []], [0.2, buttons(), 0, 0, []],
    [0.3, buttons(DOWN), 0, 0, ['2']]]],
  ['A and Start are Enter, once a press', [[0, buttons(A), 0, 0, ['Enter']], [0.1, buttons(A), 0, 0, []],
    [0.2, buttons(START), 0, 0, ['Enter']]]],
  ['a held direction repeats after the delay, then at the rate', [[0, buttons(UP), 0, 0, ['8']],
    [PAD_REPEAT_DELAY - 0.01, 'repeat', ''], [PAD_REPEAT_DELAY, 'repeat', '8'],
    [PAD_REPEAT_DELAY + PAD_REPEAT_INTERVAL / 2, 'repeat', ''], [PAD_REPEAT_DELAY + PAD_REPEAT_INTERVAL, 'repeat', '8']]],
  ['a late repeat gives one key, not the ones it missed', [[0, buttons(UP), 0, 0, ['8']], [3, 'repeat', '8'], [3.001, 'repeat', '']]],
  ['releasing ends the repeat', [[0, buttons(UP), 0, 0, ['8']], [0.2, buttons(), 0, 0, []], [1, 'repeat', '']]],
  ['the stick steps beyond half its travel, along the axis pushed further',
    [[0, buttons(), 0.45, 0, []], [0.1, buttons(), 0.6, 0.2, ['6']], [0.2, buttons(), 0, 0, []], [0.3, buttons(), -0.3, -0.7, ['8']]]],
  ['a stick wobbling inside the dead zone gives no stream of steps',
    [[0, buttons(), 0, 0.6, ['2']], [0.1, buttons(), 0, 0.35, []], [0.2, buttons(), 0, 0.6, []], [0.3, buttons(), 0, 0.25, []],
      [0.4, buttons(), 0, 0.6, ['2']]]],
];

function mappingCases() {
  for (const [name, rows] of CASES) {
    const pad = new GamepadKeys();
    for (const [t, what, ...rest] of rows) {
      const got = what === 'repeat' ? pad.repeat(t) : pad.read(0, what, rest[0], rest[1], true, t);
      const want = what === 'repeat' ? rest[0] : rest[2];
      if (JSON.stringify(got) !== JSON.stringify(want)) throw new Error(`${name}: at ${t} s gave ${JSON.stringify(got)}, not ${JSON.stringify(want)}`);
    }
  }
  // A pad that goes away takes its held direction with it.
  const pad = new GamepadKeys();
  pad.read(0, buttons(UP), 0, 0, true, 0);
  pad.remove(0);
  if (pad.repeat(5) !== '') throw new Error('a removed pad still repeats');
}

// The page's gamepads (two; the second stays idle), the first one's readings
// set by setPad(). Each pad's `connected` can be cleared to take it away.
// Also counts the page's listeners for pads being connected.
function fakePads() {
  const pad = (index) => {
    const p = { index, id: `test pad ${index}`, connected: true, mapping: 'standard', axes: [0, 0, 0, 0], buttons: [] };
    for (let i = 0; i < 17; i++) p.buttons.push({ pressed: false, value: 0 });
    return p;
  };
  window.testPads = [pad(0), pad(1)];
  window.testPad = window.testPads[0];
  Object.defineProperty(navigator, 'getGamepads', { value: () => [...window.testPads.map((p) => (p.connected ? p : null)), null, null] });
  window.padListeners = 0;
  const add = window.addEventListener, remove = window.removeEventListener;
  window.addEventListener = function (type, ...rest) {
    if (type === 'gamepadconnected') window.padListeners++;
    return add.call(this, type, ...rest);
  };
  window.removeEventListener = function (type, ...rest) {
    if (type === 'gamepadconnected') window.padListeners--;
    return remove.call(this, type, ...rest);
  };
}
const setPad = (page, down, x, y) => page.evaluate(([d, px, py]) => {
  window.testPad.buttons.forEach((b, i) => { b.pressed = d.includes(i); });
  window.testPad.axes[0] = px;
  window.testPad.axes[1] = py;
}, [down, x, y]);
const listeners = (page) => page.evaluate(() => window.padListeners);

(async () => {
  const server = await serve(process.env.SQ_WEB_PAGE);
  const browser = await launch();
  const context = await browser.newContext();
  await context.addInitScript(fakePads);
  let page;
  await steps([
    ['readings give the keys the window gives', mappingCases],
    ['the page listens for pads only while Gamepad is ticked (remembered) and it is not hidden', async () => {
      // Listening at all keeps the browser polling the machine's pads.
      page = await openGame(context, server.url);
      await page.keyboard.press('F2');  // a key as a player's first: still no listening
      await page.waitForTimeout(200);
      if (await listeners(page)) throw new Error('the page listens for pads with Gamepad unticked');
      await page.check('#gamepad');
      if ((await listeners(page)) !== 1) throw new Error('the page does not listen for pads with Gamepad ticked');
      const hide = (hidden) => page.evaluate((h) => {
        Object.defineProperty(document, 'hidden', { value: h, configurable: true });
        Object.defineProperty(document, 'visibilityState', { value: h ? 'hidden' : 'visible', configurable: true });
        document.dispatchEvent(new Event('visibilitychange'));
      }, hidden);
      await hide(true);
      if (await listeners(page)) throw new Error('a hidden page still listens for pads');
      await hide(false);
      if ((await listeners(page)) !== 1) throw new Error('the page does not listen again once shown');
      await page.reload();
      await page.waitForFunction(() => window.sqPage && window.sqPage.timing.presented > 0);
      if (!(await page.isChecked('#gamepad')) || (await listeners(page)) !== 1) throw new Error('Gamepad was not remembered');
    }],
    ['A on a pad ends the title', async () => {
      await page.evaluate(() => window.dispatchEvent(new Event('gamepadconnected')));
      await page.waitForTimeout(3500);  // past the jingle
      await setPad(page, [A], 0, 0);
      await page.waitForTimeout(100);
      await setPad(page, [], 0, 0);
      await expectPicture(page, reference(['keys', '\r']), 'menu');
    }],
    ['the stick types one step a push into the help\'s line', async () => {
      await page.keyboard.press('h');
      await page.waitForTimeout(300);
      for (const [x, y] of [[0, -0.8], [0, -0.4], [0, -0.7], [0, -0.35], [0, 0], [0.9, 0.1], [0, 0]]) {
        await setPad(page, [], x, y);
        await page.waitForTimeout(60);
      }
      await expectPicture(page, reference(['keys', '\rh86']), 'help with 86 typed');
    }],
    ['a pad that leaves stops its held direction repeating', async () => {
      // Up held past the repeat's delay types 8s; the pad then goes (the
      // other stays), and no 8 follows.
      await setPad(page, [UP], 0, 0);
      await page.waitForTimeout((PAD_REPEAT_DELAY + 2.5 * PAD_REPEAT_INTERVAL) * 1000);
      await page.evaluate(() => {
        window.testPad.connected = false;
        const e = new Event('gamepaddisconnected');
        e.gamepad = window.testPad;
        window.dispatchEvent(e);
      });
      // How many 8s the help's line holds, from the native pictures of each count.
      const dir = scratch();
      const eights = async () => {
        const shown = await readPicture(page);
        for (let n = 1; n <= 12; n++) if (differences(shown, reference(['keys', '\rh86' + '8'.repeat(n)], dir)) === 0) return n;
        return -1;
      };
      await page.waitForTimeout(100);
      const typed = await eights();
      if (typed < 2) throw new Error(`the held direction typed ${typed} 8s before the pad left`);
      await page.waitForTimeout(1000);
      const after = await eights();
      if (after !== typed) throw new Error(`${typed} 8s when the pad left, ${after} a second later: its direction went on repeating`);
      if (page.errors.length) throw new Error('page errors: ' + page.errors.join('; '));
    }],
  ]);
  await browser.close();
  await server.close();
})();
