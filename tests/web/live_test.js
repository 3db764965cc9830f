// Witnessed runs played in the page against the real hall (SQ_HALL_PROGRAM,
// on SQ_HALL_KIND's database), at a person's pace: a run the page plays on
// the board the hall dealt is witnessed, ranked, let go from the browser and
// marked on the board; a run whose lines the page's socket holds back and
// then sends in a burst is said to be not witnessed at once, plays on, and is
// kept in "Runs not yet submitted" to be submitted as an ordinary run; a
// connection dropped mid-run is resumed and the run stays witnessed; the
// boards show the witnessed runs alone when asked.
// The sends are held and the connection dropped from the test, through an
// init script around the browser's WebSocket: the page itself has no switch.
'use strict';
const fs = require('fs');
const os = require('os');
const path = require('path');
const { launch, steps, openGame, startHall, endGame, keptCount } = require('./support');
const { playBoard } = require('./route_finder');

// Around the browser's WebSocket: window.heldSends (an array) holds every
// send until window.releaseSends(); window.blockSockets sends new
// connections to a path the hall has no socket at (refused); window.liveSockets
// are the sockets opened.
function meddling() {
  const Real = window.WebSocket;
  const send = Real.prototype.send;
  window.liveSockets = [];
  window.heldSends = null;
  window.blockSockets = false;
  window.WebSocket = class extends Real {
    constructor(url, protocols) {
      super(window.blockSockets ? String(url).replace('/api/live/', '/api/no-socket/') : url, protocols);
      window.liveSockets.push(this);
    }
  };
  Real.prototype.send = function (data) {
    if (window.heldSends) window.heldSends.push([this, data]);
    else send.call(this, data);
  };
  window.releaseSends = () => {
    const held = window.heldSends;
    window.heldSends = null;
    for (const [socket, data] of held) send.call(socket, data);
    return held.length;
  };
}

// Deals a witnessed run from the page and plays it to its end, `meddle`
// running beside the play from its start; a board with a crystal no path
// reaches is given up for a new deal. Resolves to the page.
async function playLive(context, url, name, meddle = async () => {}) {
  for (let attempt = 1; ; attempt++) {
    const page = await openGame(context, url);
    await page.waitForSelector('#live-play', { state: 'visible', timeout: 15000 });
    await page.fill('#live-name', name);
    await Promise.all([page.waitForNavigation(), page.click('#live-play')]);
    // The board is the one dealt, not the address's; the page's other options stay.
    const address = new URL(page.url());
    if (address.searchParams.has('board') || address.searchParams.has('daily') || address.search !== new URL(url).search.replace(/&?board=\d+/, ''))
      throw new Error(`reloaded at ${page.url()}`);
    await page.waitForFunction(() => window.sqPage && window.sqPage.timing.presented > 0, null, { timeout: 15000 });
    const said = await page.textContent('#live-note');
    if (!/^A witnessed run on standard board \d+: the hall sees each key/.test(said)) throw new Error(said);
    await page.keyboard.press('x');
    await page.waitForTimeout(300);
    await page.keyboard.press('p');
    await page.waitForFunction(() => document.getElementById('screen').height / (document.getElementById('screen').width / 640) === 480);
    const meddling = meddle(page);
    try {
      await playBoard(page, {}, 200, () => 150 + Math.random() * 250);
    } catch (e) {
      await meddling.catch(() => {});
      if (attempt === 4 || !/cannot be reached/.test(e.message)) throw e;
      await page.close();
      continue;
    }
    await meddling;
    await endGame(page);
    return page;
  }
}

const boardOf = (page) => page.evaluate(() => window.sqLive.board().number);
const verdictOf = (page) => page.waitForFunction(() => {
  const t = document.getElementById('hall-verdict').textContent;
  return /^(Witnessed|Not|Verified)/.test(t) && t;
}, null, { timeout: 40000 }).then((h) => h.jsonValue());
const boardAnswer = (page, number, query = '') =>
  page.evaluate(([n, q]) => fetch(`api/boards/standard/${n}${q}`).then((r) => r.json()), [number, query]);

(async () => {
  const dataDir = fs.mkdtempSync(path.join(os.tmpdir(), 'sq-live-web-'));
  process.on('exit', () => fs.rmSync(dataDir, { recursive: true, force: true }));
  const hall = await startHall(dataDir);
  const browser = await launch();
  const context = await browser.newContext({ viewport: { width: 1366, height: 768 } });
  await context.addInitScript(meddling);
  const boards = {};
  await steps([
    ['a witnessed run played in the page is witnessed, ranked, let go from the browser and marked on its board', async () => {
      const page = await playLive(context, `${hall.url}?arrows&board=7`, 'Ann');
      boards.ann = await boardOf(page);
      const said = await verdictOf(page);
      if (!new RegExp(`^Witnessed: (\\d+ min )?\\d+ s, rank 1 on board ${boards.ann}, rank 1 among witnessed runs\\.$`).test(said)) throw new Error(said);
      if (await page.isVisible('#hall-form')) throw new Error('a witnessed run is offered for submission again');
      if ((await keptCount(page)) !== 0) throw new Error('the witnessed run is still kept in the browser');
      const answer = await boardAnswer(page, boards.ann);
      if (answer.runs.length !== 1 || answer.runs[0].name !== 'Ann' || answer.runs[0].witnessed !== true) throw new Error(JSON.stringify(answer));
      await page.waitForSelector(`#hall-board-${boards.ann} .hall-witnessed`);
      const row = await page.textContent(`#hall-board-${boards.ann} tbody tr`);
      if (!/Ann.*s witnessed/.test(row)) throw new Error(row);
      const stored = await page.evaluate((id) => fetch(`api/runs/${id}`).then((r) => r.text()), answer.runs[0].id);
      if (!stored.includes(`\nboard standard ${boards.ann}\n`) ||
          !new RegExp(`\n# witnessed live: run [0-9a-f]{32} on the board dealt \\(standard ${boards.ann}\\)`).test(stored)) throw new Error(stored.slice(-300));
      if (page.errors.length) throw new Error('page errors: ' + page.errors.join('; '));
      await page.close();
    }],
    ['lines held back and sent in a burst: not witnessed, said at once; the game goes on and the run is kept to submit', async () => {
      let released = 0;
      const page = await playLive(context, hall.url, 'Bea', async (p) => {
        await p.waitForTimeout(2000);
        await p.evaluate(() => { window.heldSends = []; });
        await p.waitForTimeout(2000);
        await p.evaluate(() => window.releaseSends());
        released = Date.now();
        await p.waitForFunction(() => /^Not witnessed: /.test(document.getElementById('live-alert').textContent), null, { timeout: 3000 })
          .catch(() => { throw new Error('the burst was not said within 3 s'); });
      });
      if (!released) throw new Error('the sends were never released');
      boards.bea = await boardOf(page);
      const alert = await page.textContent('#live-alert');
      if (!/^Not witnessed: the key at [\d.]+ s arrived [\d.]+ s later than the run's pace says .*\(rule: live-drift\)\. The game goes on/.test(alert)) throw new Error(alert);
      if ((await page.getAttribute('#live-alert', 'role')) !== 'alert') throw new Error('the alert is not said at once');
      await page.waitForSelector('#hall-form', { state: 'visible' });
      if ((await keptCount(page)) !== 1) throw new Error('the run is not kept');
      // Opened again, the page lists it among the runs not yet submitted, and it is taken as an ordinary run.
      await page.goto(hall.url);
      await page.waitForSelector('#kept li button:text("Submit"):not([disabled])', { timeout: 15000 });
      if (!(await page.textContent('#kept li')).includes(`standard board ${boards.bea}`)) throw new Error(await page.textContent('#kept li'));
      await page.click('#kept li button:text("Submit")');
      await page.waitForFunction(() => /Verified/.test(document.querySelector('#hall-sent').textContent), null, { timeout: 20000 });
      const answer = await boardAnswer(page, boards.bea);
      if (answer.runs.length !== 1 || answer.runs[0].name !== 'Bea' || answer.runs[0].witnessed !== false) throw new Error(JSON.stringify(answer));
      await page.close();
    }],
    ['a connection dropped mid-run is resumed and the run stays witnessed', async () => {
      const page = await playLive(context, hall.url, 'Cy', async (p) => {
        await p.waitForTimeout(2000);
        await p.evaluate(() => { window.blockSockets = true; window.liveSockets[window.liveSockets.length - 1].close(); });
        await p.waitForFunction(() => /connection to the hall was lost/.test(document.getElementById('live-note').textContent));
        await p.waitForTimeout(3000);
        await p.evaluate(() => { window.blockSockets = false; });
        await p.waitForFunction(() => /^Back in touch with the hall/.test(document.getElementById('live-note').textContent), null, { timeout: 5000 });
      });
      boards.cy = await boardOf(page);
      const said = await verdictOf(page);
      if (!/^Witnessed: .*rank 1 among witnessed runs\.$/.test(said)) throw new Error(said);
      const tries = await page.evaluate(() => window.liveSockets.length);
      if (tries < 3) throw new Error(`${tries} connections: the blocked tries did not happen`);
      const answer = await boardAnswer(page, boards.cy);
      const stored = await page.evaluate((id) => fetch(`api/runs/${id}`).then((r) => r.text()), answer.runs[0].id);
      const dropped = /, ([\d.]+) s dropped\n$/.exec(stored);
      if (!dropped || Number(dropped[1]) < 2.5) throw new Error(stored.slice(-200));
      await page.close();
    }],
    ['the boards show the witnessed runs alone when asked', async () => {
      const page = await openGame(context, hall.url);
      await page.waitForSelector(`#hall-board-${boards.bea} .hall-player`);
      const asked = page.waitForRequest((r) => r.url().endsWith(`/api/boards/standard/${boards.bea}?witnessed=1`));
      await page.check('#hall-witnessed');
      await asked;
      await page.waitForFunction((n) => /No runs yet/.test(document.querySelector(`#hall-board-${n}`).textContent), boards.bea);
      for (const n of [boards.ann, boards.cy]) {
        const rows = await page.$$eval(`#hall-board-${n} tbody tr`, (trs) => trs.map((t) => t.textContent));
        if (rows.length !== 1 || !/witnessed/.test(rows[0])) throw new Error(`board ${n}: ${rows}`);
      }
      const answer = await boardAnswer(page, boards.bea, '?witnessed=1');
      if (answer.witnessedOnly !== true || answer.runs.length !== 0) throw new Error(JSON.stringify(answer));
    }],
  ]);
  await browser.close();
  hall.stop();
})();
