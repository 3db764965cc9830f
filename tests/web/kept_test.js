// No finished run is lost on the way to the hall (SQ_HALL_PROGRAM, SQLite):
// a game finished on a 1366 x 768 window shows the submit form in view;
// the keys that scroll scroll and leave the run, only Enter starts the next
// game; the run is kept in the browser while the hall cannot be reached
// (offline, a submission said as failed, the page opened again from its
// service worker lists it), and offered once it can be: submitted from the
// list, verified and let go. A game finished on a phone in landscape shows
// the form in view too. Runs kept here and sent as a share link or a .sqr
// file are verified afresh and let go; a run sent again is one the hall
// has; a 20-character name leaves no horizontal scroll at 320 px.
'use strict';
const fs = require('fs');
const os = require('os');
const path = require('path');
const { launch, steps, openGame, startHall, finishGame, keptCount } = require('./support');

const LONG_NAME = 'Wwwwwwwwwwwwwwwwwwww';  // 20 characters, the widest letter

// Whether the element is wholly inside the window as it is now.
const inView = (page, selector) => page.$eval(selector, (e) => {
  const r = e.getBoundingClientRect();
  return r.width > 0 && r.top >= 0 && r.left >= 0 && r.bottom <= window.innerHeight && r.right <= window.innerWidth;
});

const verdictOf = (page, selector) => page.waitForFunction((s) => {
  const t = [...document.querySelectorAll(s)].map((e) => e.textContent).join('');
  return /Verified|Taken before|Not taken|could not/.test(t) && t;
}, selector, { timeout: 20000 }).then((h) => h.jsonValue(), async (e) => {
  const seen = await page.$$eval(selector, (es) => es.map((x) => x.textContent).join(' | ')).catch(() => '?');
  throw new Error(`no verdict in ${selector} (it says "${seen}"): ${e.message}`);
});

(async () => {
  const dataDir = fs.mkdtempSync(path.join(os.tmpdir(), 'sq-kept-web-'));
  process.on('exit', () => fs.rmSync(dataDir, { recursive: true, force: true }));
  const hall = await startHall(dataDir);
  const browser = await launch();
  const context = await browser.newContext({ viewport: { width: 1366, height: 768 } });
  let page, run, landscape, phone, link, fileRun;
  await steps([
    ['a game finished on a 1366 x 768 window: the submit form is in view, the time limit said, the run kept', async () => {
      page = await finishGame(context, hall.url);
      await page.waitForSelector('#hall-form', { state: 'visible' });
      if (!(await inView(page, '#hall-form'))) throw new Error('the submit form is out of view');
      if (!(await inView(page, '#again'))) throw new Error('"Play again" is out of view');
      const said = await page.textContent('#hall-form');
      if (!/30 s/.test(said)) throw new Error(`the form says no time limit: ${said}`);
      if ((await keptCount(page)) !== 1) throw new Error(`${await keptCount(page)} runs kept`);
    }],
    ['after the game the scrolling keys scroll and start nothing; Enter would', async () => {
      const url = page.url();
      await page.evaluate(() => { window.samePage = true; });
      // A keyboard's scroll is animated: its end is waited for.
      const tall = await page.evaluate(() => document.documentElement.scrollHeight - window.innerHeight);
      if (tall <= 0) throw new Error('the page is not taller than the window');
      await page.keyboard.press('End');
      await page.waitForFunction(() => window.scrollY > 0, null, { timeout: 3000 }).catch(() => { throw new Error('End did not scroll the page'); });
      await page.keyboard.press('Home');
      await page.waitForFunction(() => window.scrollY === 0, null, { timeout: 3000 }).catch(() => { throw new Error('Home did not scroll back'); });
      for (const key of ['ArrowDown', 'PageDown', 'Space', 'x', '8', 'Escape', 'Shift+Enter']) await page.keyboard.press(key);
      await page.waitForTimeout(500);
      if (!(await page.evaluate(() => window.samePage === true && window.sqPage.finished()))) throw new Error('a key started a new game');
      if (page.url() !== url) throw new Error(`the page went to ${page.url()}`);
      if ((await keptCount(page)) !== 1) throw new Error('the run is gone');
    }],
    ['offline, a submission says the hall cannot be reached and the run stays kept', async () => {
      await page.evaluate(() => navigator.serviceWorker.ready);
      // The service worker keeps the whole page once it is installed.
      await page.waitForFunction(() => caches.open('shimmerquestling').then((c) => c.keys()).then((k) => {
        const kept = new Set(k.map((r) => r.url));
        return [...document.scripts].every((s) => kept.has(s.src)) && kept.has(new URL('shimmerquestling.wasm', location.href).href);
      }), null, { timeout: 15000 });
      await context.setOffline(true);
      await page.fill('#hall-name', LONG_NAME);
      await page.click('#hall-submit');
      const verdict = await verdictOf(page, '#hall-verdict');
      if (!/could not be reached.*kept in this browser/.test(verdict)) throw new Error(verdict);
      if (!(await page.isEnabled('#hall-submit'))) throw new Error('no second try offered');
      if ((await keptCount(page)) !== 1) throw new Error('the run is gone');
    }],
    ['opened again offline (from the service worker), the page lists the kept run and says why it waits', async () => {
      await page.reload();
      await page.waitForSelector('#kept li', { timeout: 15000 });
      const note = await page.textContent('#kept-note');
      if (!/cannot be reached now/.test(note)) throw new Error(note);
      const item = await page.textContent('#kept li');
      if (!/^(\d+ min )?\d+ s on (standard board \d+|the standard board), finished /.test(item)) throw new Error(item);
      if (await page.isEnabled('#kept li button:text("Submit")')) throw new Error('Submit offered with no hall');
    }],
    ['back online, the kept run is offered and submitted from the list; its answer lost on the way, it stays kept; ' +
     'sent again, the hall has it and the run is let go', async () => {
      await context.setOffline(false);
      await page.reload();
      await page.waitForSelector('#kept li button:text("Submit"):not([disabled])', { timeout: 15000 });
      if ((await page.inputValue('#kept-name')) !== LONG_NAME) throw new Error('the name was not remembered');
      // The submission reaches the hall, which stores the run; its answer never reaches the page.
      let stored = null;
      await page.route('**/api/runs', async (route) => {
        const answer = await route.fetch();
        stored = { status: answer.status(), body: await answer.json() };
        await route.abort('connectionreset');
      });
      await page.click('#kept li button:text("Submit")');
      const lost = await verdictOf(page, '#kept li .kept-verdict');
      if (!/could not be reached/.test(lost)) throw new Error(lost);
      if (!stored || stored.status !== 201 || !stored.body.verified || stored.body.rank !== 1) throw new Error(JSON.stringify(stored));
      if ((await keptCount(page)) !== 1) throw new Error('a run whose answer was lost is gone');
      await page.unroute('**/api/runs');
      await page.click('#kept li button:text("Submit"):not([disabled])');
      const said = await verdictOf(page, '#hall-sent');
      if (!/^Taken before: .*already in the hall\.$/.test(said)) throw new Error(said);
      await page.waitForFunction(() => !document.querySelector('#kept li'));
      if ((await keptCount(page)) !== 0) throw new Error('the submitted run is still kept');
      const board = await page.evaluate(() => fetch('api/boards').then((r) => r.json())
        .then((index) => fetch(index.standard[0].path.slice(1)).then((r) => r.json())));
      if (board.runs.length !== 1 || board.runs[0].name !== LONG_NAME) throw new Error(JSON.stringify(board));
      run = await page.evaluate((id) => fetch(`api/runs/${id}`).then((r) => r.text()), board.runs[0].id);
    }],
    // Two runs the hall has not seen, played at once: one on a phone in
    // landscape (where the submit form must be in view too), sent later as
    // its share link; one in this window, sent later as a .sqr file.
    ['a game finished on a phone in landscape (740 x 360, touch): the submit form is in view', async () => {
      landscape = await browser.newContext({ viewport: { width: 740, height: 360 }, isMobile: true, hasTouch: true });
      const [onPhone, here] = await Promise.all([finishGame(landscape, hall.url, { tap: true }), finishGame(context, hall.url)]);
      phone = onPhone;
      await phone.waitForSelector('#hall-form', { state: 'visible' });
      for (const selector of ['#hall-form', '#again']) if (!(await inView(phone, selector))) throw new Error(`${selector} is out of view`);
      await phone.click('#share');
      await phone.waitForFunction(() => document.getElementById('share-link').value.includes('#replay='));
      link = await phone.inputValue('#share-link');
      fileRun = await here.evaluate(() => lastReplay);
      await here.close();
    }],
    ['a share link and a .sqr file of runs kept here are submitted from the page: verified, and let go from the list', async () => {
      for (const [p, send, count] of [[phone, async () => {
        await phone.fill('#kept-link', link);
        await phone.click('#kept-send button[type=submit]');
      }, 1], [page, () => page.setInputFiles('#kept-file', { name: 'run.sqr', mimeType: 'text/plain', buffer: Buffer.from(fileRun) }), 1]]) {
        await p.reload();
        await p.waitForSelector('#kept li button:text("Submit"):not([disabled])', { timeout: 15000 });
        if ((await keptCount(p)) !== count) throw new Error(`${await keptCount(p)} runs kept before`);
        await p.fill('#kept-name', 'Fresh run');
        await send();
        const said = await verdictOf(p, '#hall-sent');
        if (!/^Verified: .*rank \d+ on board \d+\.$/.test(said)) throw new Error(said);
        if (!(await p.isVisible('#hall-sent'))) throw new Error('the verdict is out of sight');
        await p.waitForFunction(() => !document.querySelector('#kept li'));
        if ((await keptCount(p)) !== 0) throw new Error('the submitted run is still kept');
      }
      // The same run again: the hall says it has it, which is as good as taken.
      await page.evaluate(() => { document.getElementById('hall-sent').textContent = ''; });
      await page.setInputFiles('#kept-file', { name: 'run.sqr', mimeType: 'text/plain', buffer: Buffer.from(run) });
      const said = await verdictOf(page, '#hall-sent');
      if (!/^Taken before: .*already in the hall\.$/.test(said)) throw new Error(`sent again: ${said}`);
      await page.fill('#kept-link', 'https://example.invalid/#nothing');
      await page.click('#kept-send button[type=submit]');
      await page.waitForFunction(() => /not a share link/.test(document.getElementById('hall-sent').textContent));
      // Offline fetches and the hall's 409s are logged as failed loads, as they should be; nothing else may be.
      for (const p of [page, phone]) {
        const errors = p.errors.filter((e) => !/^Failed to load resource/.test(e));
        if (errors.length) throw new Error('page errors: ' + errors.join('; '));
      }
      await landscape.close();
    }],
    ['at 320 px a 20-character name wraps in the board: no horizontal scroll', async () => {
      const narrow = await browser.newContext({ viewport: { width: 320, height: 640 }, isMobile: true, hasTouch: true });
      const phone = await openGame(narrow, hall.url);
      await phone.waitForSelector('#hall-boards .hall-player');
      const widths = await phone.evaluate(() => ({ page: document.documentElement.scrollWidth, window: window.innerWidth,
        table: Math.max(...[...document.querySelectorAll('#hall-boards table')].map((t) => t.getBoundingClientRect().right)) }));
      if (widths.page > widths.window || widths.table > widths.window) throw new Error(JSON.stringify(widths));
      // The boards with one run each come in no set order: the long name's is among them.
      const names = await phone.$$eval('#hall-boards .hall-player', (es) => es.map((e) => e.textContent));
      if (!names.includes(LONG_NAME)) throw new Error(`the name was cut without a whole copy: ${JSON.stringify(names)}`);
      await narrow.close();
    }],
    ['a kept run downloaded or discarded from the list is let go', async () => {
      for (const button of ['Download', 'Discard']) {
        await page.evaluate((text) => keepRun(text), run);
        await page.reload();
        await page.waitForSelector(`#kept li button:text("${button}")`);
        const download = button === 'Download' ? page.waitForEvent('download') : null;
        await page.click(`#kept li button:text("${button}")`);
        if (download && !/^shimmerquestling-\d{8}-\d{6}\.sqr$/.test((await download).suggestedFilename())) throw new Error('no replay downloaded');
        await page.waitForFunction(() => !document.querySelector('#kept li'));
        if ((await keptCount(page)) !== 0) throw new Error(`${button}: the run is still kept`);
      }
    }],
    // Last: the fake clock it installs stays with the context.
    ['a hall that never answers is given up after 30 s, said on the page', async () => {
      await page.route('**/api/runs', () => { /* held: no answer ever */ });
      await page.clock.install();
      const link = hall.url + '#replay=' + await page.evaluate((text) => window.sqPage.squeeze(text), run);
      await page.fill('#kept-link', link);
      await page.evaluate(() => { document.getElementById('hall-sent').textContent = ''; });
      await page.click('#kept-send button[type=submit]');
      await page.waitForFunction(() => /checking/.test(document.getElementById('hall-sent').textContent));
      await page.clock.runFor(29000);
      if (!/checking/.test(await page.textContent('#hall-sent'))) throw new Error('given up before 30 s');
      await page.clock.runFor(2000);
      const said = await verdictOf(page, '#hall-sent');
      if (!/could not be reached \(no answer within 30 s\)/.test(said)) throw new Error(said);
    }],
  ]);
  await browser.close();
  hall.stop();
})();
