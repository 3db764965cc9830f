// Today's board in the page: ?daily=DATE gives the date's board, pixel for
// pixel the native program's; a daily game played in the page records its
// board, passes the native verifier and leaves the best times alone; the
// "Today's board" control puts today's UTC date in the address. ?board=N
// plays numbered standard board N, the native --board N's, and a game
// finished there records its number and offers the link that plays it again.
'use strict';
const fs = require('fs');
const path = require('path');
const { execFileSync } = require('child_process');
const { serve, launch, reference, expectPicture, steps, openGame, scratch, storedFile } = require('./support');
const { playBoard } = require('./route_finder');

const DAILY = path.join(__dirname, '../replays/daily.sqr');
const STANDARD = path.join(__dirname, '../replays/standard.sqr');

// The checked-in daily replay up to its "p", which the native program plays
// until it waits on the board for a key: the board with the person at its start.
function upToTheBoard() {
  const lines = fs.readFileSync(DAILY, 'latin1').split('\n');
  const p = lines.findIndex((l) => /^key \S+ 70$/.test(l));
  return [...lines.slice(0, p + 1), 'end 0 - 0000000000000000', ''].join('\n');
}

// Standard board N up to its "p", which the native program plays until it
// waits on the board for a key.
function numberedBoard(n) {
  const lines = fs.readFileSync(STANDARD, 'latin1').split('\n');
  const p = lines.findIndex((l) => /^key \S+ 70$/.test(l));
  return [lines[0], lines[1], `board standard ${n}`, ...lines.slice(2, p + 1), 'end 0 - 0000000000000000', ''].join('\n');
}

async function downloadOf(page, button) {
  const [download] = await Promise.all([page.waitForEvent('download'), page.click(button)]);
  return fs.readFileSync(await download.path());
}

(async () => {
  const server = await serve(process.env.SQ_WEB_PAGE);
  const browser = await launch();
  const context = await browser.newContext({ viewport: { width: 1280, height: 900 }, acceptDownloads: true });
  const dir = scratch();
  let page;
  await steps([
    ['?daily=2026-12-25 shows the native program\'s board of that date', async () => {
      page = await openGame(context, server.url + '?daily=2026-12-25');
      const label = await page.textContent('#daily-date');
      if (label !== 'Board of 2026-12-25') throw new Error(`the page says "${label}"`);
      await page.keyboard.press('x');
      await page.waitForTimeout(200);
      await page.keyboard.press('p');
      fs.writeFileSync(path.join(dir, 'board.sqr'), upToTheBoard());
      await expectPicture(page, reference(['replay', path.join(dir, 'board.sqr')], dir), 'the board of 2026-12-25');
    }],
    ['a daily game played in the page is verified, and no best time is kept', async () => {
      const taken = await playBoard(page, {}, 90, 60);
      if (taken < 20) throw new Error(`only ${taken} steps`);
      await page.waitForTimeout(200);
      await page.keyboard.press('Enter');  // "It took you ...": a date's board keeps no table
      await page.waitForFunction(() => window.sqPage.finished(), null, { timeout: 5000 });
      const replay = (await downloadOf(page, '#save-replay')).toString('latin1');
      if (!/^board daily 2026-12-25$/m.test(replay)) throw new Error('the replay does not name its board');
      fs.writeFileSync(path.join(dir, 'page.sqr'), replay);
      const verdict = JSON.parse(execFileSync(process.env.SQ_PROGRAM, ['--verify', 'page.sqr'], { cwd: dir }).toString());
      if (!verdict.verified || verdict.board !== '2026-12-25') throw new Error(JSON.stringify(verdict));
      if (await storedFile(page, 'SCORES.DAT') !== null) throw new Error('a daily time went into SCORES.DAT');
      if (page.errors.length) throw new Error('page errors: ' + page.errors.join('; '));
      await page.close();
    }],
    ['"Today\'s board" puts today\'s UTC date in the address', async () => {
      page = await openGame(context, server.url + '?arrows');
      await Promise.all([page.waitForNavigation(), page.click('#daily')]);
      await page.waitForFunction(() => window.sqPage && window.sqPage.timing.presented > 0);
      const today = await page.evaluate(() => new Date().toISOString().slice(0, 10));
      const url = new URL(page.url());
      if (url.searchParams.get('daily') !== today || !url.searchParams.has('arrows')) throw new Error(`the address is ${page.url()}`);
      if (await page.textContent('#daily-date') !== `Board of ${today}`) throw new Error('the page does not name the board');
      await page.close();
    }],
    ['?board=N shows the native program\'s standard board N', async () => {
      page = await openGame(context, server.url + '?board=4242');
      const label = await page.textContent('#daily-date');
      if (label !== 'Standard board 4242') throw new Error(`the page says "${label}"`);
      await page.keyboard.press('x');
      await page.waitForTimeout(200);
      await page.keyboard.press('p');
      fs.writeFileSync(path.join(dir, 'numbered.sqr'), numberedBoard(4242));
      await expectPicture(page, reference(['replay', path.join(dir, 'numbered.sqr')], dir), 'standard board 4242');
    }],
    ['a game on board N records its number, passes the verifier, and offers the board again', async () => {
      const taken = await playBoard(page, {}, 90, 60);
      if (taken < 20) throw new Error(`only ${taken} steps`);
      await page.waitForTimeout(300);
      await page.keyboard.press('Enter');  // "It took you ..."
      await page.waitForTimeout(600);
      await page.keyboard.press('Enter');  // the best-times list's closing prompt
      await page.waitForFunction(() => window.sqPage.finished(), null, { timeout: 5000 });
      const replay = (await downloadOf(page, '#save-replay')).toString('latin1');
      if (!/^board standard 4242$/m.test(replay)) throw new Error('the replay does not name its board');
      fs.writeFileSync(path.join(dir, 'numbered-game.sqr'), replay);
      const verdict = JSON.parse(execFileSync(process.env.SQ_PROGRAM, ['--verify', 'numbered-game.sqr'], { cwd: dir }).toString());
      if (!verdict.verified || verdict.standardBoard !== 4242) throw new Error(JSON.stringify(verdict));
      const link = await page.$eval('#board-link', (a) => ({ hidden: a.hidden, href: a.getAttribute('href'), text: a.textContent }));
      if (link.hidden || !/\?board=4242$/.test(link.href) || !link.text.includes('4242')) throw new Error(JSON.stringify(link));
      if (page.errors.length) throw new Error('page errors: ' + page.errors.join('; '));
      await page.close();
    }],
    ['a board number that is none leaves a standard board, and says so', async () => {
      page = await openGame(context, server.url + '?board=65536');
      const label = await page.textContent('#daily-date');
      if (!label.includes('a standard board')) throw new Error(`the page says "${label}"`);
      await page.close();
    }],
    ['a date that is no date leaves a standard board, and says so', async () => {
      page = await openGame(context, server.url + '?daily=2026-02-30');
      const label = await page.textContent('#daily-date');
      if (!label.includes('a standard board')) throw new Error(`the page says "${label}"`);
      await page.close();
    }],
  ]);
  await browser.close();
  await server.close();
})();
