// The page served by the hall's service (SQ_HALL_PROGRAM, on the database
// SQ_HALL_KIND: sqlite, or postgresql at SQ_TEST_POSTGRES): a standard game
// finished in the page, submitted, verified and listed, the name shown as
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
  await steps([
    ['the page from the hall shows both boards, empty', async () => {
      page = await openGame(context, hall.url);
      await page.waitForSelector('#hall-standard');
      await page.waitForSelector('#hall-daily');
      const text = await page.textContent('#hall-standard');
      if (!text.includes('No runs yet.')) throw new Error(text);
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
      if (!/^Verified: .*rank 1 on the standard board\.$/.test(verdict)) throw new Error(verdict);
      submitted = await page.evaluate(() => fetch('api/boards/standard').then((r) => r.json()));
      if (submitted.runs.length !== 1 || submitted.runs[0].name !== NAME) throw new Error(JSON.stringify(submitted));
    }],
    ['the listed name is text on the page, never markup', async () => {
      await page.waitForSelector('#hall-standard .hall-player');
      const cell = await page.$eval('#hall-standard .hall-player', (td) => ({ text: td.textContent, children: td.children.length }));
      if (cell.text !== NAME || cell.children !== 0) throw new Error(JSON.stringify(cell));
      if (await page.$('#hall b')) throw new Error('the name became markup');
    }],
    ['the name is remembered in the browser', async () => {
      await page.reload();
      await page.waitForSelector('#hall-standard');
      if ((await page.inputValue('#hall-name')) !== NAME) throw new Error(await page.inputValue('#hall-name'));
    }],
    ['a listed run is watched back in the page\'s viewer', async () => {
      const stored = await page.evaluate((id) => fetch(`api/runs/${id}`).then((r) => r.text()), submitted.runs[0].id);
      await page.click('#hall-standard .hall-watch');
      await page.waitForFunction(() => window.sqPage && window.sqPage.watching() !== null);
      if ((await page.evaluate(() => window.sqPage.watching())) !== stored) throw new Error('another replay is watched');
      await page.waitForFunction(() => window.sqPage.finished(), null, { timeout: 60000 });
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
