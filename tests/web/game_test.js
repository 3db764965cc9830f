// A whole standard game played through the page by the route finder reading
// the canvas, then the best-times list: the stored table is the one seeded
// with the new time in its place, the list on the canvas is the native
// program's, the page's replay passes the native headless check, a share
// link carries it, and the table survives a reload. Then two tabs finishing
// at once: one holds the lock while the other's game ends (played with the
// arrow keys, the page's ?arrows option on), and both times are kept.
'use strict';
const fs = require('fs');
const path = require('path');
const { execFileSync } = require('child_process');
const { serve, launch, reference, expectPicture, steps, openGame, scratch, bestTimesFile, BEST_TIMES_LOCK, storedFile, storeFile, fixTime } = require('./support');
const { playBoard } = require('./route_finder');

const EMPTY = 3000000;
const SEEDED = [1, 2, EMPTY, EMPTY, EMPTY, EMPTY, EMPTY, EMPTY, EMPTY, EMPTY];

function withTime(table, time) {
  const t = [...table, time].sort((a, b) => a - b);
  return t.slice(0, 10);
}

const stored = (page) => storedFile(page, 'SCORES.DAT');

// From the title to the "It took you" screen, on the board the clock
// reading `start` (a time of day, UTC) gives, with the game's time made
// `seconds` by moving the page's clock on once the board is up.
async function playStandardGame(page, start, seconds, keys) {
  await page.keyboard.press('x');
  await page.waitForTimeout(200);
  const at = Date.parse(`2026-12-22T${start}Z`);
  await page.evaluate((t) => { window.fixedTime = t; }, at);
  await page.keyboard.press('p');
  await page.waitForFunction(() => document.getElementById('screen').height / (document.getElementById('screen').width / 640) === 480);
  await page.evaluate((t) => { window.fixedTime = t; }, at + seconds * 1000 + 500);
  return playBoard(page, keys);
}

async function downloadOf(page, button) {
  const [download] = await Promise.all([page.waitForEvent('download'), page.click(button)]);
  return fs.readFileSync(await download.path());
}

(async () => {
  const server = await serve(process.env.SQ_WEB_PAGE);
  const browser = await launch();
  const context = await browser.newContext({ viewport: { width: 1280, height: 900 }, acceptDownloads: true, timezoneId: 'UTC' });
  const dir = scratch();
  let page, replay, time;
  await fixTime(context);
  await steps([
    ['a whole standard game through the page', async () => {
      page = await openGame(context, server.url);
      await storeFile(page, 'SCORES.DAT', bestTimesFile(SEEDED));
      const taken = await playStandardGame(page, '10:00:00', 14);
      if (taken < 20) throw new Error(`only ${taken} steps`);
      await page.waitForTimeout(100);
      await page.keyboard.press('Enter');      // "It took you ..."
      await page.waitForTimeout(300);
      await page.keyboard.press('Enter');      // the closing prompt of the best-times list
      await page.waitForFunction(() => window.sqPage.finished(), null, { timeout: 5000 })
        .catch((e) => { throw new Error(`the program did not end (${page.errors.join('; ') || 'no page errors'})`); });
      if (!(await page.isVisible('#again'))) throw new Error('no "play again" at the end');
    }],
    ['the page\'s replay passes the native headless check', async () => {
      replay = (await downloadOf(page, '#save-replay')).toString('latin1');
      fs.writeFileSync(path.join(dir, 'game.sqr'), replay);
      fs.writeFileSync(path.join(dir, 'SCORES.DAT'), bestTimesFile(SEEDED));
      const verdict = execFileSync(process.env.SQ_PROGRAM, ['--replay', 'game.sqr', '--headless'], { cwd: dir }).toString();
      if (!verdict.includes('matches the recording')) throw new Error(verdict);
      time = Number(/^end 0 (\d+) /m.exec(replay)[1]);
      if (time !== 14) throw new Error(`the game took ${time} s by the page's clock, not 14`);
    }],
    ['the best-times list on the canvas is the native program\'s', async () => {
      // The page keeps the last picture it showed: the list at its closing
      // prompt. The native run of the replay without its last key (that
      // prompt's Enter) stops there.
      const lines = replay.split('\n');
      const last = lines.map((l) => l.startsWith('key ')).lastIndexOf(true);
      fs.writeFileSync(path.join(dir, 'list.sqr'), [...lines.slice(0, last), ...lines.slice(last + 1)].join('\n'));
      await expectPicture(page, reference(['replay', path.join(dir, 'list.sqr')], dir), 'best times', 2);
    }],
    ['the stored table holds the seeded times and the new one, as on disk', async () => {
      const want = bestTimesFile(withTime(SEEDED, time));
      const got = await stored(page);
      if (!got || !got.equals(want)) throw new Error(`stored ${JSON.stringify(got && got.toString())}, want ${JSON.stringify(want.toString())}`);
    }],
    ['a share link carries the replay', async () => {
      await page.click('#share');
      await page.waitForFunction(() => document.getElementById('share-link').value !== '');
      const link = await page.inputValue('#share-link');
      const friend = await openGame(context, link);
      const watched = await friend.evaluate(() => window.sqPage.watching());
      if (watched !== replay) throw new Error('the link did not bring back the replay');
      await friend.close();
    }],
    ['"play again" starts anew; the table survives and downloads as it is', async () => {
      const before = await stored(page);
      await page.click('#again');
      await page.waitForFunction(() => window.sqPage && window.sqPage.timing.presented > 0 && !window.sqPage.finished());
      await page.reload();
      await page.waitForFunction(() => window.sqPage.timing.presented > 0);
      const after = await stored(page);
      if (!after || !after.equals(before)) throw new Error('the table changed on reload');
      const file = await downloadOf(page, '#scores-download');
      if (!file.equals(before)) throw new Error('the downloaded SCORES.DAT is not the stored table');
    }],
    ['a best-times file imported replaces the table, byte for byte', async () => {
      const before = await stored(page);
      const imported = path.join(dir, 'imported.dat');
      fs.writeFileSync(imported, bestTimesFile([3, 4, 5, 6, 7, 8, 9, 10, 11, 12]));
      await page.setInputFiles('#scores-file', imported);
      await page.waitForFunction(() => document.getElementById('status').textContent.includes('imported'));
      const got = await stored(page);
      if (!got.equals(fs.readFileSync(imported))) throw new Error('the stored table is not the imported file');
      await storeFile(page, 'SCORES.DAT', before);
    }],
    ['two tabs finishing at once both keep their times', async () => {
      // Tab A stands for another tab in the middle of its save: it holds the
      // lock while tab B's game ends, then saves a table with its own time.
      const other = await openGame(context, server.url);
      await other.evaluate((name) => {
        window.releaseLock = null;
        navigator.locks.request(name, () => new Promise((release) => { window.releaseLock = release; }));
      }, BEST_TIMES_LOCK);
      await other.waitForFunction(() => window.releaseLock !== null);
      // This game is played with the arrow keys, the page's ?arrows option on.
      await page.goto(server.url + '?arrows');
      await page.waitForFunction(() => window.sqPage && window.sqPage.timing.presented > 0);
      if (!(await page.isChecked('#arrows'))) throw new Error('?arrows did not tick the checkbox');
      await playStandardGame(page, '11:30:00', 9, { 8: 'ArrowUp', 2: 'ArrowDown', 4: 'ArrowLeft', 6: 'ArrowRight' });
      await page.waitForTimeout(100);
      await page.keyboard.press('Enter');
      await page.waitForTimeout(1000);
      const tableWhileHeld = await stored(page);
      const otherTime = 7;
      await storeFile(other, 'SCORES.DAT', bestTimesFile(withTime(withTime(SEEDED, time), otherTime)));
      await other.evaluate(() => window.releaseLock());
      await page.waitForTimeout(500);
      await page.keyboard.press('Enter');
      await page.waitForFunction(() => window.sqPage.finished(), null, { timeout: 5000 });
      const second = Number(/^end 0 (\d+) /m.exec((await downloadOf(page, '#save-replay')).toString('latin1'))[1]);
      const want = bestTimesFile(withTime(withTime(withTime(SEEDED, time), otherTime), second));
      const got = await stored(page);
      if (!tableWhileHeld.equals(bestTimesFile(withTime(SEEDED, time)))) throw new Error('the table changed while another tab held the lock');
      if (!got.equals(want)) throw new Error(`stored ${JSON.stringify(got.toString())}, want ${JSON.stringify(want.toString())}`);
      if (page.errors.length) throw new Error('page errors: ' + page.errors.join('; '));
    }],
  ]);
  await browser.close();
  await server.close();
})();
