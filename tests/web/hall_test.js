// The page served by the hall's service (SQ_HALL_PROGRAM, on the database
// SQ_HALL_KIND: sqlite, or postgresql at SQ_TEST_POSTGRES): a standard game
// finished in the page at a person's pace, submitted, verified and listed on
// its numbered board with a link that plays that board, the name shown as
// text and remembered, the run watched back from the board; and the same
// page from a static server shows no hall.
'use strict';
const fs = require('fs');
const os = require('os');
const path = require('path');
const { serve, launch, steps, openGame, startHall, finishGame } = require('./support');

const NAME = '<b>Zo\u00eb</b> & co';

(async () => {
  const dataDir = fs.mkdtempSync(path.join(os.tmpdir(), 'sq-hall-web-'));
  process.on('exit', () => fs.rmSync(dataDir, { recursive: true, force: true }));
  const hall = await startHall(dataDir);
  const browser = await launch();
  const context = await browser.newContext({ viewport: { width: 1280, height: 1400 } });
  let page;
  let submitted;
  let board;
  await steps([
    ['the page from the hall shows today\'s board, empty, and no standard board yet', async () => {
      page = await openGame(context, hall.url);
      await page.waitForSelector('#hall-daily');
      await page.waitForSelector('#hall-machines');
      const text = await page.textContent('#hall-boards');
      if (!text.includes('No runs yet.') || !text.includes('No standard board has runs yet.')) throw new Error(text);
      if (await page.isVisible('#hall-form')) throw new Error('a submit form before any game');
      await page.close();
    }],
    ['a game finished in the page is submitted, verified and ranked', async () => {
      page = await finishGame(context, hall.url);
      await page.waitForSelector('#hall-form', { state: 'visible' });
      await page.fill('#hall-name', NAME);
      await page.click('#hall-submit');
      await page.waitForFunction(() => /Verified|Not taken|could not/.test(document.getElementById('hall-verdict').textContent), null, { timeout: 15000 });
      const verdict = await page.textContent('#hall-verdict');
      const said = /^Verified: .*rank 1 on board (\d+)\.$/.exec(verdict);
      if (!said) throw new Error(verdict);
      submitted = await page.evaluate(() => fetch('api/boards').then((r) => r.json())
        .then((index) => fetch(index.standard[0].path.slice(1)).then((r) => r.json())));
      if (submitted.board !== Number(said[1]) || submitted.runs.length !== 1 || submitted.runs[0].name !== NAME) {
        throw new Error(JSON.stringify(submitted));
      }
      board = `#hall-board-${submitted.board}`;
    }],
    ['the board shows its number and a link that plays it', async () => {
      await page.waitForSelector(board);
      const caption = await page.textContent(`${board} caption`);
      if (!caption.includes(`Board ${submitted.board}`)) throw new Error(caption);
      const href = await page.getAttribute(`${board} .hall-play`, 'href');
      if (new URL(href).searchParams.get('board') !== String(submitted.board)) throw new Error(href);
      // The page at a board's link shows that board right after today's,
      // and a board no one has played yet as empty.
      for (const [n, want] of [[submitted.board, NAME], [(submitted.board + 1) % 65536, 'No runs yet.']]) {
        const other = await openGame(context, `${hall.url}?board=${n}`);
        await other.waitForSelector(`#hall-board-${n}`);
        const order = await other.$$eval('#hall-boards > table', (ts) => ts.map((t) => t.id));
        if (order[0] !== 'hall-daily' || order[1] !== `hall-board-${n}`) throw new Error(order.join(' '));
        if (!(await other.textContent(`#hall-board-${n}`)).includes(want)) throw new Error(`board ${n}`);
        await other.close();
      }
    }],
    ['the listed name is text on the page, never markup', async () => {
      await page.waitForSelector(`${board} .hall-player`);
      const cell = await page.$eval(`${board} .hall-player`, (td) => ({ text: td.textContent, children: td.children.length }));
      if (cell.text !== NAME || cell.children !== 0) throw new Error(JSON.stringify(cell));
      if (await page.$('#hall b')) throw new Error('the name became markup');
    }],
    ['the name is remembered in the browser', async () => {
      await page.reload();
      await page.waitForSelector(board);
      if ((await page.inputValue('#hall-name')) !== NAME) throw new Error(await page.inputValue('#hall-name'));
    }],
    ['a listed run is watched back in the page\'s viewer', async () => {
      const stored = await page.evaluate((id) => fetch(`api/runs/${id}`).then((r) => r.text()), submitted.runs[0].id);
      await page.click(`${board} .hall-watch`);
      await page.waitForFunction(() => window.sqPage && window.sqPage.watching() !== null);
      if ((await page.evaluate(() => window.sqPage.watching())) !== stored) throw new Error('another replay is watched');
      // Watched at the speed it was played: a person's game of a minute or two.
      await page.waitForFunction(() => window.sqPage.finished(), null, { timeout: 180000 });
      const status = await page.textContent('#status');
      if (!/matches/.test(status)) throw new Error(`the watched run: ${status}`);
      if (await page.isVisible('#hall-form')) throw new Error('a watched run is offered for submitting');
      if (page.errors.length) throw new Error('page errors: ' + page.errors.join('; '));
    }],
    ['the page from a static server shows no hall', async () => {
      if (process.env.SQ_HALL_KIND === 'postgresql') return;  // the page alone is the same page on either
      const server = await serve(process.env.SQ_WEB_PAGE);
      const alone = await openGame(context, server.url);
      await alone.evaluate(() => window.sqHall.ready);
      if (await alone.$('#hall')) throw new Error('a hall section without the hall');
      if (alone.errors.length) throw new Error('page errors: ' + alone.errors.join('; '));
      await server.close();
    }],
  ]);
  await browser.close();
  hall.stop();
})();
