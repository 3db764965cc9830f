// The title, the menu, the help and a board from a known replay: the canvas
// equals the native headless program's picture pixel for pixel, at a whole
// scale of device pixels, and so does a screenshot; the keypad follows
// NumLock; page keys stay out of the game, and the canvas is the only thing
// the game draws on; once loaded the page needs no network, and it loads
// nothing from anywhere but its own folder.
'use strict';
const fs = require('fs');
const path = require('path');
const zlib = require('zlib');
const { serve, launch, readPicture, reference, expectPicture, steps, openGame, pageShape } = require('./support');

(async () => {
  const server = await serve(process.env.SQ_WEB_PAGE);
  const browser = await launch();
  // Two device pixels per CSS pixel: the canvas must still map one console
  // pixel to whole device pixels.
  const context = await browser.newContext({ viewport: { width: 1000, height: 760 }, deviceScaleFactor: 2, acceptDownloads: true });
  let page;
  const requests = [];
  context.on('request', (r) => requests.push(r.url()));
  await steps([
    ['the title', async () => {
      page = await openGame(context, server.url);
      await expectPicture(page, reference(['keys', '']), 'title');
    }],
    ['one console pixel is k x k device pixels, k whole', async () => {
      const s = await page.evaluate(() => {
        const c = document.getElementById('screen');
        const r = c.getBoundingClientRect();
        return { width: c.width, height: c.height, css: r.width, ratio: devicePixelRatio, style: getComputedStyle(c).imageRendering };
      });
      const k = s.width / 640;
      if (!Number.isInteger(k) || k < 2) throw new Error(`canvas ${s.width}x${s.height} is not 640k wide for a whole k >= 2`);
      if (s.height !== 400 * k) throw new Error(`canvas height ${s.height}, not 400 x ${k}`);
      if (Math.abs(s.css * s.ratio - s.width) > 0.01) throw new Error(`the canvas is ${s.css} CSS pixels wide at ratio ${s.ratio}: not one canvas pixel per device pixel`);
      if (s.style !== 'pixelated') throw new Error(`image-rendering is ${s.style}`);
    }],
    ['Alt+Enter goes fullscreen and back; it and the browser keys never reach the game', async () => {
      // At the title a key that reached the game would bring the menu once the jingle is over.
      await page.keyboard.press('Alt+Enter');
      await page.waitForFunction(() => document.fullscreenElement === document.getElementById('play'));
      await page.keyboard.press('Alt+Enter');
      await page.waitForFunction(() => document.fullscreenElement === null);
      await page.keyboard.press('Control+Shift+KeyI');
      await page.waitForTimeout(3000);
      await expectPicture(page, reference(['keys', '']), 'title after page keys', 0.5);
    }],
    ['any key brings the menu', async () => {
      await page.keyboard.press('x');
      await expectPicture(page, reference(['keys', 'x']), 'menu');
    }],
    ['the screenshot button saves the picture as a PNG, one pixel per console pixel', async () => {
      const [download] = await Promise.all([page.waitForEvent('download'), page.click('#screenshot')]);
      if (!/^shimmerquestling-\d{8}-\d{6}\.png$/.test(download.suggestedFilename())) throw new Error(`named ${download.suggestedFilename()}`);
      const png = fs.readFileSync(await download.path()).toString('base64');
      const shot = await page.evaluate(async (data) => {
        const bitmap = await createImageBitmap(new Blob([Uint8Array.from(atob(data), (c) => c.charCodeAt(0))]));
        const c = new OffscreenCanvas(bitmap.width, bitmap.height);
        c.getContext('2d').drawImage(bitmap, 0, 0);
        const rgba = c.getContext('2d').getImageData(0, 0, bitmap.width, bitmap.height).data;
        const palette = [0x000000, 0x0000AA, 0x00AA00, 0x00AAAA, 0xAA0000, 0xAA00AA, 0xAA5500, 0xAAAAAA,
          0x555555, 0x5555FF, 0x55FF55, 0x55FFFF, 0xFF5555, 0xFF55FF, 0xFFFF55, 0xFFFFFF];
        const out = [];
        for (let i = 0; i < rgba.length; i += 4) out.push(palette.indexOf((rgba[i] << 16) | (rgba[i + 1] << 8) | rgba[i + 2]));
        return { width: bitmap.width, height: bitmap.height, pixels: out };
      }, png);
      const want = reference(['keys', 'x']).on;
      if (shot.width !== 640 || shot.height !== 400) throw new Error(`the PNG is ${shot.width}x${shot.height}`);
      const wrong = shot.pixels.filter((p, i) => p !== want[i]).length;
      if (wrong) throw new Error(`the PNG differs from the menu in ${wrong} pixels`);
    }],
    ['once loaded, the page needs no network (the steps up to the board run offline)', async () => {
      await context.setOffline(true);
    }],
    ['H gives the help, waiting at its prompt', async () => {
      await page.keyboard.press('Shift+KeyH');
      await expectPicture(page, reference(['keys', 'xH']), 'help');
    }],
    ['the keypad gives digits only with NumLock on; letters are themselves', async () => {
      // Headless Chromium reports NumLock off: keypad 8 is Up (refused at the
      // line's start). A key-down reporting NumLock on gives the digit.
      await page.keyboard.press('Numpad8');
      await page.evaluate(() => {
        window.dispatchEvent(new KeyboardEvent('keydown', { key: '4', code: 'Numpad4', modifierNumLock: true, bubbles: true }));
      });
      await page.keyboard.press('a');
      await expectPicture(page, reference(['keys', 'xH4a']), 'help with 4a typed');
    }],
    ['the page adds nothing while the player types', async () => {
      const before = await page.evaluate(pageShape);
      await page.keyboard.type('<b>x</b>');
      await expectPicture(page, reference(['keys', 'xH4a<b>x</b>']), 'help with markup typed');
      const after = await page.evaluate(pageShape);
      if (before !== after) throw new Error('the page changed while the player typed');
    }],
    ['Ctrl+C at a line input stops the program after one more key; the page keeps the picture', async () => {
      await page.keyboard.press('Control+KeyC');
      await expectPicture(page, reference(['keys', 'xH4a<b>x</b>\x03']), '*Break*');
      if (await page.evaluate(() => window.sqPage.finished())) throw new Error('the program ended before the key after *Break*');
      await page.keyboard.press('z');
      await page.waitForFunction(() => window.sqPage.finished());
      const status = await page.textContent('#status');
      if (!status.includes('The game has ended')) throw new Error(`the page says: ${status}`);
      if (!(await page.isVisible('#again'))) throw new Error('no "play again"');
    }],
    ['a board from a known replay, watched through a link', async () => {
      await context.setOffline(false);
      // The standard replay up to the board, before the first move.
      const lines = fs.readFileSync(path.join(__dirname, '../replays/standard.sqr'), 'latin1').split('\n');
      const firstMove = lines.findIndex((l, i) => i > 2 && l.startsWith('key ') && Number(l.split(' ')[1]) > 3.21);
      const text = lines.slice(0, firstMove).join('\n') + '\nend 0 - 0000000000000000\n';
      const dir = fs.mkdtempSync(path.join(require('os').tmpdir(), 'sq-web-board-'));
      let want;
      try {
        fs.writeFileSync(path.join(dir, 'board.sqr'), text);
        want = reference(['replay', path.join(dir, 'board.sqr')], dir);
      } finally {
        fs.rmSync(dir, { recursive: true, force: true });
      }
      const link = zlib.deflateRawSync(Buffer.from(text)).toString('base64url');
      const watcher = await openGame(context, server.url + '#replay=' + link);
      await expectPicture(watcher, want, 'board', 15);
      const shown = await readPicture(watcher);
      if (shown.height !== 480) throw new Error(`the board is ${shown.height} pixels high`);
      if (watcher.errors.length || page.errors.length) throw new Error('page errors: ' + [...watcher.errors, ...page.errors].join('; '));
    }],
    ['once loaded, the page opens again offline', async () => {
      const fresh = await browser.newContext();
      const first = await openGame(fresh, server.url);
      await first.evaluate(() => navigator.serviceWorker.ready);
      await fresh.setOffline(true);
      await first.reload();
      await first.waitForFunction(() => window.sqPage && window.sqPage.timing.presented > 0);
      await expectPicture(first, reference(['keys', '']), 'title offline');
      await fresh.close();
    }],
    ['nothing was loaded from anywhere but the page\'s folder', async () => {
      const strangers = requests.filter((u) => !u.startsWith(server.url) && !u.startsWith('blob:') && !u.startsWith('data:'));
      if (strangers.length) throw new Error('loaded: ' + strangers.join(', '));
      if (!requests.some((u) => u.endsWith('.wasm'))) throw new Error('the requests were not seen');
    }],
  ]);
  await browser.close();
  await server.close();
})();
