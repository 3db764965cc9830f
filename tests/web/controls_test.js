// The page's controls and what it does with files and links, on a desktop:
// Tab reaches every control (and never reaches the game), Space and Enter
// press the focused one, every other key still plays, Escape hands the keys
// back; a key after the game ends starts the next; a file that is not a
// best-times table is refused and the stored table stays byte for byte; a
// 10 MiB replay is opened, a larger one refused with its reason; a share link
// pasted into an open tab is watched; mute is remembered; the page loads the
// program before its audio player, and has its icon and an installable
// manifest with icons drawn from the package's artwork.
'use strict';
const fs = require('fs');
const path = require('path');
const { serve, launch, reference, expectPicture, steps, openGame, scratch, bestTimesFile, storedFile, storeFile } = require('./support');

const STANDARD = path.join(__dirname, '../replays/standard.sqr');

// The controls a player can see, in the page's order.
const shownControls = (page) => page.$$eval('button, input, a[href]', (all) => all
  .filter((e) => e.getClientRects().length && getComputedStyle(e).visibility !== 'hidden' && !e.disabled)
  .map((e) => e.id || e.textContent.trim()));

(async () => {
  const server = await serve(process.env.SQ_WEB_PAGE);
  const browser = await launch();
  const context = await browser.newContext({ viewport: { width: 1280, height: 900 } });
  const dir = scratch();
  let page;
  // Each step can run alone (SQ_WEB_STEPS): the page is opened when none is yet.
  const opened = async () => { page = page || await openGame(context, server.url); };
  await steps([
    ['Tab reaches every control and never the game; Space and Enter press the focused one', async () => {
      page = await openGame(context, server.url);
      await page.keyboard.press('x');
      const menu = reference(['keys', 'x']);
      await expectPicture(page, menu, 'menu');
      const want = await shownControls(page);
      const reached = [];
      for (let i = 0; i < want.length + 2; i++) {
        await page.keyboard.press('Tab');
        const id = await page.evaluate(() => document.activeElement.id || document.activeElement.textContent.trim());
        if (id && !reached.includes(id)) reached.push(id);
      }
      const missed = want.filter((id) => !reached.includes(id));
      if (missed.length) throw new Error(`Tab never reached ${missed.join(', ')} (reached ${reached.join(', ')})`);
      // No Tab reached the game: the menu is as it was.
      await expectPicture(page, menu, 'menu after the Tabs', 1);
      await page.focus('#mute');
      await page.keyboard.press('Space');
      if ((await page.getAttribute('#mute', 'aria-pressed')) !== 'true') throw new Error('Space on Mute did not mute');
      await page.keyboard.press('Enter');
      if ((await page.getAttribute('#mute', 'aria-pressed')) !== 'false') throw new Error('Enter on Mute did not unmute');
      // With a control focused, a game key still plays: h at the menu is the help.
      await page.keyboard.press('Shift+KeyH');
      await expectPicture(page, reference(['keys', 'xH']), 'help from a key pressed with Mute focused');
      await page.keyboard.press('Escape');
      if (await page.evaluate(() => document.activeElement !== document.body)) throw new Error('Escape left the focus on a control');
      await page.reload();
      await page.waitForFunction(() => window.sqPage && window.sqPage.timing.presented > 0);
    }],
    ['a key after the game ends starts the next game', async () => {
      await opened();
      // Stopped at the help's line by Ctrl+C, the program ends on the next key.
      await page.keyboard.press('x');
      await page.keyboard.press('Shift+KeyH');
      await expectPicture(page, reference(['keys', 'xH']), 'help');
      await page.keyboard.press('Control+KeyC');
      await page.keyboard.press('z');
      await page.waitForFunction(() => window.sqPage.finished());
      // A copy (Ctrl+C) or a modifier alone is no such key.
      await page.keyboard.press('Control+KeyC');
      await page.keyboard.press('Shift');
      await page.waitForTimeout(300);
      if (!(await page.evaluate(() => window.sqPage.finished()))) throw new Error('Ctrl+C or Shift started a new game');
      await Promise.all([page.waitForNavigation(), page.keyboard.press('Enter')]);
      await page.waitForFunction(() => window.sqPage && window.sqPage.timing.presented > 0 && !window.sqPage.finished());
    }],
    ['a file that is not a best-times table is refused, the stored table unchanged', async () => {
      await opened();
      const table = bestTimesFile([3, 4, 5, 6, 7, 8, 9, 10, 11, 12]);
      await storeFile(page, 'SCORES.DAT', table);
      let noise = 12345;
      const random = Buffer.alloc(1000).map(() => (noise = (noise * 1103515245 + 12345) % 2147483648) >> 23);
      const png = await page.screenshot();
      for (const [name, bytes] of [['random.dat', random], ['empty.dat', Buffer.alloc(0)], ['picture.png', png], ['nine.dat', bestTimesFile([1, 2, 3, 4, 5, 6, 7, 8, 9])]]) {
        const file = path.join(dir, name);
        fs.writeFileSync(file, bytes);
        await page.evaluate(() => { document.getElementById('status').textContent = ''; });
        await page.setInputFiles('#scores-file', file);
        await page.waitForFunction(() => document.getElementById('status').textContent !== '');
        const said = await page.textContent('#status');
        if (!said.includes(`${name} was not imported`) || !said.includes('unchanged')) throw new Error(`${name}: the page says "${said}"`);
        const kept = await storedFile(page, 'SCORES.DAT');
        if (!kept || !kept.equals(table)) throw new Error(`${name} changed the stored table`);
      }
    }],
    ['a 10 MiB replay is opened and watched; one over 16 MiB is refused with its reason', async () => {
      await opened();
      // The standard replay with its title key repeated: a long, valid file.
      const lines = fs.readFileSync(STANDARD, 'latin1').split('\n');
      const repeated = Array(Math.ceil(10 * 1024 * 1024 / 16)).fill('key 0.700000 20').join('\n');
      const big = [lines[0], lines[1], repeated, ...lines.slice(2)].join('\n');
      const file = path.join(dir, 'big.sqr');
      fs.writeFileSync(file, big);
      await page.setInputFiles('#replay-file', file);
      await page.waitForFunction(() => window.sqPage && window.sqPage.watching() !== null && window.sqPage.timing.presented > 0, null, { timeout: 30000 });
      const length = await page.evaluate(() => window.sqPage.watching().length);
      if (length !== big.length) throw new Error(`the page watches ${length} characters of ${big.length}`);
      const huge = path.join(dir, 'huge.sqr');
      fs.writeFileSync(huge, Buffer.alloc(17 * 1024 * 1024, 32));
      await page.setInputFiles('#replay-file', huge);
      await page.waitForFunction(() => document.getElementById('status').textContent.includes('too large'));
    }],
    ['a share link pasted into a tab already showing the page is watched', async () => {
      await opened();
      await page.goto(server.url);
      await page.waitForFunction(() => window.sqPage && window.sqPage.timing.presented > 0);
      const text = fs.readFileSync(STANDARD, 'latin1');
      const link = require('zlib').deflateRawSync(Buffer.from(text)).toString('base64url');
      await page.evaluate((hash) => { location.hash = hash; }, '#replay=' + link);
      await page.waitForFunction((t) => window.sqPage && window.sqPage.watching() === t, text, { timeout: 10000 })
        .catch(() => { throw new Error('the pasted link was not watched'); });
    }],
    ['mute is remembered across a reload', async () => {
      await opened();
      await page.goto(server.url);
      await page.waitForFunction(() => window.sqPage && window.sqPage.timing.presented > 0);
      await page.click('#mute');
      await page.reload();
      await page.waitForFunction(() => window.sqPage && window.sqPage.timing.presented > 0);
      if ((await page.getAttribute('#mute', 'aria-pressed')) !== 'true' || !(await page.evaluate(() => window.sqPage.audio.muted))) throw new Error('the page forgot Mute');
      await page.click('#mute');
    }],
    ['the program starts downloading before the audio player', async () => {
      const fresh = await browser.newContext();
      const fetched = [];
      // The page's own requests (the offline worker fetches the whole page again to keep it).
      fresh.on('request', (r) => { if (!r.serviceWorker()) fetched.push(path.basename(new URL(r.url()).pathname)); });
      const from = server.requests.length;
      await openGame(fresh, server.url);
      await fresh.close();
      // The server sees the audio worklet's request, which the browser does not report.
      const order = server.requests.slice(from);
      const program = order.indexOf('/shimmerquestling.js'), player = order.indexOf('/audio-worklet.js');
      if (program < 0 || player < 0 || program > player) throw new Error(`fetched in the order ${order.join(', ')}`);
      for (const file of ['shimmerquestling.js', 'shimmerquestling.wasm']) {
        const n = fetched.filter((f) => f === file).length;
        if (n !== 1) throw new Error(`${file} was fetched ${n} times`);
      }
    }],
    ['the page has its icon and an installable manifest, its icons drawn from the artwork', async () => {
      const fresh = await browser.newContext();
      const p = await openGame(fresh, server.url);
      await p.evaluate(() => navigator.serviceWorker.ready);
      const icon = await p.$eval('link[rel=icon]', (l) => l.href);
      const svg = await (await fetch(icon)).text();
      if (svg !== fs.readFileSync(path.join(__dirname, '../../data/shimmerquestling.svg'), 'utf8')) throw new Error('the favicon is not the package\'s SVG');
      const cdp = await fresh.newCDPSession(p);
      const { errors, data } = await cdp.send('Page.getAppManifest');
      if (errors.length || !data) throw new Error('manifest: ' + JSON.stringify(errors));
      const manifest = JSON.parse(data);
      if (!manifest.name || !manifest.short_name || !['standalone', 'fullscreen'].includes(manifest.display) || !manifest.start_url || !manifest.theme_color) throw new Error('the manifest lacks a field');
      for (const [size, purpose] of [[192, 'any'], [512, 'any'], [512, 'maskable']]) {
        const entry = manifest.icons.find((i) => i.sizes === `${size}x${size}` && i.purpose === purpose);
        if (!entry) throw new Error(`no ${purpose} icon of ${size} px`);
        const got = await p.evaluate(async (src) => {
          const b = await createImageBitmap(await (await fetch(src)).blob());
          return [b.width, b.height];
        }, entry.src);
        if (got[0] !== size || got[1] !== size) throw new Error(`${entry.src} is ${got}`);
      }
      // The maskable icon's artwork lies inside its safe zone, the middle
      // circle of 80 % of the icon's width that every mask shape keeps: no
      // pixel outside it differs from the background.
      const outside = await p.evaluate(async (src) => {
        const b = await createImageBitmap(await (await fetch(src)).blob());
        const c = new OffscreenCanvas(b.width, b.height);
        const g = c.getContext('2d');
        g.drawImage(b, 0, 0);
        const d = g.getImageData(0, 0, b.width, b.height).data;
        const r = 0.4 * b.width, mid = b.width / 2;
        let n = 0;
        for (let y = 0; y < b.height; y++) {
          for (let x = 0; x < b.width; x++) {
            const o = (y * b.width + x) * 4;
            const background = d[o] === d[0] && d[o + 1] === d[1] && d[o + 2] === d[2];
            if (!background && Math.hypot(x + 0.5 - mid, y + 0.5 - mid) > r) n++;
          }
        }
        return n;
      }, manifest.icons.find((i) => i.purpose === 'maskable').src);
      if (outside) throw new Error(`${outside} pixels of the maskable icon lie outside its safe zone`);
      // The test's browser profile is a private one, where nothing installs;
      // every other reason the browser gives counts.
      const installabilityErrors = (await cdp.send('Page.getInstallabilityErrors')).installabilityErrors.filter((e) => e.errorId !== 'in-incognito');
      if (installabilityErrors.length) throw new Error('not installable: ' + JSON.stringify(installabilityErrors));
      if (p.errors.length) throw new Error('page errors: ' + p.errors.join('; '));
      await fresh.close();
    }],
  ]);
  await browser.close();
  await server.close();
})();
