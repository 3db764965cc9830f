// The page for every player, served by the hall (SQ_HALL_PROGRAM, SQLite).
// A screen reader: Chromium's accessibility tree holds the console's text
// (the menu, the board summarised as crystals left and time, every question
// and result of a standard game and of a custom world, the best times),
// questions and results announced assertively; an h1, no empty table
// header, every button named, "Watch" saying whose run. High contrast for
// the page's own text, remembered. The layout does not jump (Cumulative
// Layout Shift under 0.1 from load to the board). A phone: every control
// 44 CSS px or more, and a whole standard game, the custom world and the
// best times by touch alone, the submit form in view at the end.
'use strict';
const fs = require('fs');
const os = require('os');
const path = require('path');
const { devices } = require('playwright-core');
const { launch, steps, openGame, startHall, fixTime } = require('./support');
const { playBoard } = require('./route_finder');

const KEYS = { 8: 'up', 4: 'left', 6: 'right', 2: 'down' };
const MENU = 'Would you like to play Shimmerquestling! or make your own world[P or M]';

// The text of every node of Chromium's accessibility tree, with its role.
async function accessibilityTree(page) {
  const cdp = await page.context().newCDPSession(page);
  const { nodes } = await cdp.send('Accessibility.getFullAXTree');
  await cdp.detach();
  return nodes.filter((n) => !n.ignored).map((n) => ({ role: n.role && n.role.value, name: (n.name && n.name.value) || '' }));
}

const treeHas = async (page, text) => (await accessibilityTree(page)).some((n) => n.name.includes(text));
const waitTree = async (page, text, seconds = 10) => {
  const until = Date.now() + seconds * 1000;
  while (!(await treeHas(page, text))) {
    if (Date.now() > until) throw new Error(`the accessibility tree never held "${text}"`);
    await page.waitForTimeout(100);
  }
};

// Every announcement, in order: [urgent, text].
const listen = (context) => context.addInitScript(() => {
  window.said = [];
  document.addEventListener('DOMContentLoaded', () => {
    for (const [id, urgent] of [['said', false], ['said-now', true]]) {
      new MutationObserver(() => window.said.push([urgent, document.getElementById(id).textContent]))
        .observe(document.getElementById(id), { childList: true, characterData: true, subtree: true });
    }
  });
});
const announced = (page) => page.evaluate(() => window.said);
const assertive = async (page, text) => {
  const said = await announced(page);
  if (!said.some(([urgent, t]) => urgent && t.includes(text))) throw new Error(`"${text}" was not announced assertively: ${JSON.stringify(said.slice(-8))}`);
};

// The layout shifts so far that no input caused (what Cumulative Layout Shift adds up).
const layoutShift = (page) => page.evaluate(() => new Promise((resolve) => {
  new PerformanceObserver((list, observer) => {
    observer.disconnect();
    resolve(list.getEntries().filter((e) => !e.hadRecentInput).reduce((sum, e) => sum + e.value, 0));
  }).observe({ type: 'layout-shift', buffered: true });
  setTimeout(() => resolve(0), 1000);  // no shift at all
}));

(async () => {
  const dataDir = fs.mkdtempSync(path.join(os.tmpdir(), 'sq-access-web-'));
  process.on('exit', () => fs.rmSync(dataDir, { recursive: true, force: true }));
  const hall = await startHall(dataDir);
  const browser = await launch();
  // The real clock: the hall verifies this game's run, clock readings and all.
  const desk = await browser.newContext({ viewport: { width: 1280, height: 800 } });
  await listen(desk);
  const at = Date.parse('2026-12-22T10:00:00Z');
  let page;
  await steps([
    ['the title and the menu are in the accessibility tree; an h1; the layout does not jump', async () => {
      page = await openGame(desk, hall.url);
      const h1 = await page.$$eval('h1', (hs) => hs.map((h) => h.textContent));
      if (h1.length !== 1 || !h1[0]) throw new Error(`h1: ${JSON.stringify(h1)}`);
      await page.keyboard.press('x');
      await waitTree(page, MENU);
      await waitTree(page, 'Need help? Type H');
      await page.keyboard.press('p');
      await page.waitForFunction(() => window.sqPage.rows() === 480);
      await page.waitForTimeout(1500);
      const shift = await layoutShift(page);
      console.log(`# cumulative layout shift, load to the board at 1280 x 800: ${shift.toFixed(4)}`);
      if (shift >= 0.1) throw new Error(`layout shift ${shift}`);
    }],
    ['the board is summarised by the crystals left and the time, never read cell by cell', async () => {
      await waitTree(page, 'crystals left');
      const tree = await accessibilityTree(page);
      if (!tree.some((n) => /^Board: (1\d|20) crystals left, \d+ s on the clock\.$/.test(n.name))) throw new Error('no board summary');
      if (tree.some((n) => /[\u2588\u263c]/.test(n.name))) throw new Error('the board\'s cells are read out');
      if (!tree.some((n) => /Crystals: +0/.test(n.name))) throw new Error('the status line is not in the tree');
      // A board with a crystal no path reaches (the clock seeds it) is given up for another.
      for (let attempt = 1; ; attempt++) {
        try {
          // At a person's pace: the run is ranked among people's.
          await playBoard(page, {}, 200, () => 150 + Math.random() * 250);
          break;
        } catch (e) {
          if (attempt === 4 || !/cannot be reached/.test(e.message)) throw e;
          await page.close();
          page = await openGame(desk, hall.url);
          await page.keyboard.press('x');
          await page.waitForTimeout(300);
          await page.keyboard.press('p');
          await page.waitForFunction(() => window.sqPage.rows() === 480);
        }
      }
    }],
    ['the result, the best times and their question are read, and said assertively', async () => {
      await waitTree(page, 'It took you');
      await assertive(page, 'It took you');
      await page.waitForTimeout(300);
      await page.keyboard.press('Enter');
      await waitTree(page, 'Press any key to continue');
      await assertive(page, 'Press any key to continue');
      // The table of best times: ten rows of seconds.
      const rows = await page.$$eval('#screen-rows li', (ls) => ls.map((l) => l.textContent));
      if (rows.filter((r) => /^\d+(\.\d+)?$|3000000/.test(r.trim())).length < 10) throw new Error(`the best times are not read: ${rows.join(' | ')}`);
      await page.waitForTimeout(300);
      await page.keyboard.press('Enter');
      await page.waitForFunction(() => window.sqPage.finished());
    }],
    ['after the game: no empty table header, every button named, Watch says whose run', async () => {
      await page.fill('#hall-name', 'Reader');
      await page.click('#hall-submit');
      const verdict = await page.waitForFunction(() => /Verified|Not taken|could not/.test(document.getElementById('hall-verdict').textContent) &&
        document.getElementById('hall-verdict').textContent, null, { timeout: 20000 }).then((h) => h.jsonValue());
      if (!/^Verified/.test(verdict)) throw new Error(verdict);
      await page.waitForSelector('#hall-boards table:not(#hall-daily) .hall-watch');
      const headers = await page.$$eval('th', (ts) => ts.map((t) => t.textContent.trim()));
      if (!headers.length || headers.some((h) => !h)) throw new Error(`headers: ${JSON.stringify(headers)}`);
      const buttons = (await accessibilityTree(page)).filter((n) => n.role === 'button');
      const unnamed = buttons.filter((b) => !b.name.trim());
      if (unnamed.length) throw new Error(`${unnamed.length} buttons have no name`);
      if (!buttons.some((b) => b.name === "Watch Reader's run, rank 1")) throw new Error(`Watch buttons: ${buttons.map((b) => b.name).join(', ')}`);
    }],
    ['a custom world: each question and the score are read and said assertively', async () => {
      page = await openGame(desk, hall.url);
      await page.keyboard.press('x');
      await waitTree(page, MENU);
      await page.keyboard.press('m');
      for (const [question, answer] of [['How many walls will there be?', '5'], ['How many crystals will there be?', '1']]) {
        await waitTree(page, question);
        await assertive(page, question);
        await page.keyboard.type(answer);
        await page.keyboard.press('Enter');
      }
      await page.waitForFunction(() => window.said.filter(([u]) => u).length >= 3);
      const asked = (await announced(page)).filter(([u]) => u).map(([, t]) => t);
      await page.keyboard.type('Gems');
      await page.keyboard.press('Enter');
      await page.waitForFunction(() => window.sqPage.rows() === 480);
      await waitTree(page, 'Board: 1 crystal left');
      await playBoard(page, {}, 60, 60);
      await page.waitForFunction(() => window.said.filter(([u]) => u).length > 3, null, { timeout: 10000 });
      const results = (await announced(page)).filter(([u]) => u).map(([, t]) => t).slice(asked.length);
      if (!results.some((t) => /\d/.test(t))) throw new Error(`no score said: ${JSON.stringify(results)} after ${JSON.stringify(asked)}`);
    }],
    ['high contrast makes the page\'s text white, and is remembered', async () => {
      const before = await page.$eval('footer', (f) => getComputedStyle(f).color);
      await page.check('#contrast');
      const after = await page.$eval('footer', (f) => getComputedStyle(f).color);
      if (after !== 'rgb(255, 255, 255)' || before === after) throw new Error(`footer ${before} -> ${after}`);
      await page.reload();
      await page.waitForFunction(() => document.documentElement.classList.contains('contrast'));
      if (!(await page.isChecked('#contrast'))) throw new Error('not remembered');
      await page.uncheck('#contrast');
    }],
  ]);

  const phoneContext = await browser.newContext({ ...devices['Pixel 7'] });
  await listen(phoneContext);
  await fixTime(phoneContext);
  const tapKey = (p, key) => p.tap(`#keypad .${KEYS[key]}`);
  const tapLetter = async (p, letter) => {
    const button = `#screen-keys button:text-is("${letter}")`;
    await p.waitForSelector(button, { timeout: 5000 }).catch(() => { throw new Error(`no ${letter} key on the phone's keypad`); });
    await p.tap(button);
  };
  await steps([
    ['on a phone every control is 44 CSS px or more', async () => {
      page = await openGame(phoneContext, hall.url);
      await page.waitForSelector('#hall-daily');
      const small = await page.$$eval('button, input[type=text], #controls label, .hall-filter', (es) => es
        .filter((e) => e.getClientRects().length && getComputedStyle(e).visibility !== 'hidden')
        .map((e) => ({ what: e.id || e.textContent.trim().slice(0, 20), w: e.getBoundingClientRect().width, h: e.getBoundingClientRect().height }))
        .filter((r) => r.h < 44 || (r.w < 44)));
      if (small.length) throw new Error(`too small: ${JSON.stringify(small)}`);
    }],
    ['a whole standard game and the best times by touch alone; the submit form in view at its end', async () => {
      await page.tap('#keypad .enter');
      await tapLetter(page, 'P');
      await page.evaluate((t) => { window.fixedTime = t; }, at);
      await page.waitForFunction(() => window.sqPage.rows() === 480);
      await page.evaluate((t) => { window.fixedTime = t; }, at + 14500);
      await playBoard(page, {}, 120, 60, (key) => tapKey(page, key));
      await page.waitForTimeout(300);
      await page.tap('#keypad .enter');  // "It took you ..."
      await waitTree(page, 'Press any key to continue');
      await page.waitForTimeout(300);
      await page.tap('#keypad .enter');
      await page.waitForFunction(() => window.sqPage.finished(), null, { timeout: 5000 });
      await page.waitForSelector('#hall-form', { state: 'visible' });
      const seen = await page.$eval('#hall-form', (e) => { const r = e.getBoundingClientRect(); return r.top >= 0 && r.bottom <= window.innerHeight; });
      if (!seen) throw new Error('the submit form is out of view on the phone');
      const [download] = await Promise.all([page.waitForEvent('download'), page.tap('#scores-download')]);
      if (download.suggestedFilename() !== 'SCORES.DAT') throw new Error(download.suggestedFilename());
    }],
    ['the custom world by touch alone', async () => {
      await Promise.all([page.waitForNavigation(), page.tap('#again')]);
      await page.waitForFunction(() => window.sqPage && window.sqPage.timing.presented > 0);
      await page.tap('#keypad .enter');
      await tapLetter(page, 'M');
      const cdp = await phoneContext.newCDPSession(page);
      for (const answer of ['5', '1', 'Gems']) {
        await page.waitForFunction(() => document.activeElement === document.getElementById('typing'), null, { timeout: 5000 });
        await cdp.send('Input.insertText', { text: answer });  // the phone's own keyboard
        await page.tap('#keypad .enter');
        await page.waitForTimeout(150);
      }
      await page.waitForFunction(() => window.sqPage.rows() === 480);
      await playBoard(page, {}, 60, 60, (key) => tapKey(page, key));
      await page.waitForTimeout(300);
      for (let i = 0; i < 3 && !(await page.evaluate(() => window.sqPage.finished())); i++) {
        await page.tap('#keypad .enter');
        await page.waitForTimeout(400);
      }
      await page.waitForFunction(() => window.sqPage.finished(), null, { timeout: 5000 });
      const errors = page.errors.filter((e) => !/^Failed to load resource/.test(e));
      if (errors.length) throw new Error('page errors: ' + errors.join('; '));
    }],
  ]);
  await browser.close();
  hall.stop();
})();
