// The picture's size on every screen: the scale rule held to its promises (a
// whole scale never more than the room; a phone's smooth fit where a whole
// scale would leave more than a tenth unused), then the real page on phones
// in portrait and landscape and in a 320 x 480 window, where the picture and
// the keypad are both on screen with nothing to scroll; fullscreen on a
// phone takes the picture and its keys; and at each device pixel ratio the
// picture on the screen (a screenshot in device pixels) is pixel-exact.
'use strict';
const path = require('path');
const { devices } = require('playwright-core');
const { serve, launch, readPicture, reference, expectPicture, steps, openGame } = require('./support');
const { pictureScale, WHOLE_SCALE_FILL } = require(path.join(__dirname, '../../web/layout.js'));

// Rooms in CSS pixels, a ratio, the picture's rows, phone or not: the scale wanted.
const SCALES = [
  ['a desktop that fits 2x, not 3x', 1400, 1100, 1, 480, false, 2, true],
  ['a desktop where 3x fits exactly', 1920, 1440, 1, 480, false, 3, true],
  ['a desktop at ratio 2 with room for 3.07x', 984, 720, 2, 400, false, 3, true],
  ['the desktop keeps 1x at 56 % of its room', 1130, 900, 1, 480, false, 1, true],
  ['a window narrower than 1x fits its width smoothly', 304, 464, 1, 400, false, 0.475, false],
  ['a phone in portrait: 1x would fill 59 %', 396, 600, 2.625, 480, true, 396 * 2.625 / 640, false],
  ['a phone where 1x fills 96 %', 672, 500, 1, 480, true, 1, true],
  ['a phone where 2x would fill 85 %', 1500, 1130, 1, 480, true, 1500 / 640, false],
  ['a phone where 2x fills 98 %', 1300, 1000, 1, 480, true, 2, true],
];

function scaleRule() {
  for (const [what, w, h, ratio, rows, phone, scale, whole] of SCALES) {
    const got = pictureScale(w, h, ratio, 640, rows, phone);
    if (got.whole !== whole || Math.abs(got.scale - scale) > 1e-9) throw new Error(`${what}: ${JSON.stringify(got)}, want ${scale} ${whole ? 'whole' : 'smooth'}`);
  }
  // Never more than the room, whole or smooth, over a sweep of rooms and ratios.
  for (const ratio of [1, 1.25, 1.5, 1.75, 2, 2.625, 3]) {
    for (let w = 100; w <= 2600; w += 37) {
      for (const h of [300, 481, 742, 1080]) {
        for (const phone of [false, true]) {
          const { scale, whole } = pictureScale(w, h, ratio, 640, 480, phone);
          if (640 * scale > w * ratio + 1e-6 || 480 * scale > h * ratio + 1e-6) throw new Error(`${w}x${h} at ${ratio}: scale ${scale} is more than the room`);
          if (whole && phone && scale < WHOLE_SCALE_FILL * Math.min(w * ratio / 640, h * ratio / 480) - 1e-9) throw new Error(`${w}x${h}: a whole scale filling too little`);
        }
      }
    }
  }
}

// Where the picture and the keypad are, against the viewport.
const boxes = (page) => page.evaluate(() => {
  const box = (id) => {
    const r = document.getElementById(id).getBoundingClientRect();
    return { left: r.left, top: r.top, right: r.right, bottom: r.bottom, width: r.width, height: r.height, shown: r.width > 0 };
  };
  return {
    screen: box('screen'), keypad: box('keypad'),
    viewport: { width: document.documentElement.clientWidth, height: window.innerHeight },
    scrolled: window.scrollX !== 0 || window.scrollY !== 0 || document.documentElement.scrollWidth > document.documentElement.clientWidth,
  };
});

function inside(b, v, what) {
  if (b.left < -0.5 || b.top < -0.5 || b.right > v.width + 0.5 || b.bottom > v.height + 0.5)
    throw new Error(`${what} at ${b.left},${b.top}-${b.right},${b.bottom} is not inside the ${v.width}x${v.height} viewport`);
}

const SCREENS = [
  ['Pixel 7', devices['Pixel 7'], 'portrait'],
  ['Pixel 7 landscape', devices['Pixel 7 landscape'], 'landscape'],
  ['iPhone 13', devices['iPhone 13'], 'portrait'],
  ['iPhone 13 landscape', devices['iPhone 13 landscape'], 'landscape'],
  ['a 320 x 480 window', { viewport: { width: 320, height: 480 }, deviceScaleFactor: 1 }, 'window'],
];

// The screen as a screenshot in device pixels, decoded in the page: every
// device pixel where the canvas is shown must be the canvas's pixel there
// (so each console pixel is k x k device pixels of its colour).
// A picture that changed while the screenshot was taken (a blink) is taken again.
async function exactOnScreen(page) {
  for (let tries = 0; ; tries++) {
    const presented = await page.evaluate(() => window.sqPage.timing.presented);
    const png = (await page.screenshot({ scale: 'device' })).toString('base64');
    const problem = await comparedWithScreen(page, png, presented);
    if (problem !== 'changed' || tries === 5) return problem;
  }
}

async function comparedWithScreen(page, png, presented) {
  return page.evaluate(async ([data, presentedBefore]) => {
    if (window.sqPage.timing.presented !== presentedBefore) return 'changed';
    const bitmap = await createImageBitmap(new Blob([Uint8Array.from(atob(data), (c) => c.charCodeAt(0))]));
    const shot = new OffscreenCanvas(bitmap.width, bitmap.height).getContext('2d');
    shot.drawImage(bitmap, 0, 0);
    const canvas = document.getElementById('screen');
    const ratio = devicePixelRatio, k = canvas.width / 640;
    const r = canvas.getBoundingClientRect();
    // A whole scale shows the canvas one canvas pixel a device pixel.
    const want = canvas.getContext('2d').getImageData(0, 0, canvas.width, canvas.height).data;
    // The canvas's edge lies within a device pixel of its CSS position.
    let first = '';
    for (const dy of [0, -1, 1]) {
      for (const dx of [0, -1, 1]) {
        const left = Math.round(r.left * ratio) + dx, top = Math.round(r.top * ratio) + dy;
        const seen = shot.getImageData(left, top, canvas.width, canvas.height).data;
        let problem = '';
        for (let y = 0; y < canvas.height && !problem; y++) {
          for (let x = 0; x < canvas.width; x++) {
            const o = (y * canvas.width + x) * 4;
            if (seen[o] !== want[o] || seen[o + 1] !== want[o + 1] || seen[o + 2] !== want[o + 2]) {
              problem = `device pixel ${x},${y} of the canvas (console pixel ${Math.floor(x / k)},${Math.floor(y / k)}) is not its console pixel's colour`;
              break;
            }
          }
        }
        if (!problem) return '';
        first = first || problem;
      }
    }
    return first;
  }, [png, presented]);
}

(async () => {
  const server = await serve(process.env.SQ_WEB_PAGE);
  const browser = await launch();
  const sizes = [];
  const menu = reference(['keys', 'x']);
  const list = [['the scale rule: whole where it fills the room, never more than the room', scaleRule]];
  for (const [name, device, kind] of SCREENS) {
    list.push([`${name}: picture and keypad on screen, nothing to scroll, the picture as large as fits`, async () => {
      const context = await browser.newContext({ ...device });
      const page = await openGame(context, server.url);
      // The board's picture (480 rows) from the menu's Play.
      if (kind === 'window') await page.keyboard.press('x');
      else await page.tap('#keypad .enter');
      await page.waitForTimeout(300);
      await page.evaluate(() => window.dispatchEvent(new KeyboardEvent('keydown', { key: 'p', code: 'KeyP', bubbles: true })));
      await page.waitForFunction(() => window.sqPage.rows() === 480);
      await page.waitForTimeout(200);
      const b = await boxes(page);
      const v = b.viewport;
      sizes.push(`${name} (${v.width}x${v.height}): picture ${b.screen.width.toFixed(1)}x${b.screen.height.toFixed(1)} CSS px, ` +
        `${(100 * b.screen.width / v.width).toFixed(0)} % of the width, ${(100 * b.screen.height / v.height).toFixed(0)} % of the height`);
      if (b.scrolled) throw new Error('the page scrolls');
      inside(b.screen, v, 'the picture');
      if (kind !== 'window') {
        if (!b.keypad.shown) throw new Error('no keypad');
        inside(b.keypad, v, 'the keypad');
        const overlap = b.keypad.left < b.screen.right && b.screen.left < b.keypad.right && b.keypad.top < b.screen.bottom && b.screen.top < b.keypad.bottom;
        if (overlap) throw new Error('the keypad covers the picture');
      }
      // Portrait fills the width; landscape the height (the keypad beside it); a narrow window its width.
      if (kind === 'landscape' ? b.screen.height < 0.85 * v.height : b.screen.width < 0.9 * v.width) throw new Error(`the picture is too small: ${sizes[sizes.length - 1]}`);
      // What the game drew is on the canvas, smoothly fitted or not.
      const shown = await readPicture(page, 'console');
      if (!shown.pixels.includes(2)) throw new Error('no board in the picture');
      await context.close();
    }]);
  }
  list.push(['fullscreen on a phone takes the picture and the keypad, scaled to fit', async () => {
    const context = await browser.newContext({ ...devices['Pixel 7 landscape'] });
    const page = await openGame(context, server.url);
    await page.tap('#keypad .enter');
    await page.waitForTimeout(300);
    await page.evaluate(() => window.dispatchEvent(new KeyboardEvent('keydown', { key: 'p', code: 'KeyP', bubbles: true })));
    await page.waitForFunction(() => window.sqPage.rows() === 480);
    await page.tap('#fullscreen');
    await page.waitForFunction(() => document.fullscreenElement === document.getElementById('play'));
    await page.waitForTimeout(300);
    const b = await boxes(page);
    const v = await page.evaluate(() => ({ width: window.innerWidth, height: window.innerHeight }));
    if (!b.keypad.shown) throw new Error('the keypad is hidden in fullscreen');
    inside(b.keypad, v, 'the keypad');
    inside(b.screen, v, 'the picture');
    if (b.screen.height < 0.85 * v.height) throw new Error(`the picture is ${b.screen.height} of ${v.height} CSS px high`);
    await context.close();
  }]);
  for (const ratio of [1, 1.25, 1.5, 1.75, 2, 2.625, 3]) {
    list.push([`pixel-exact on the screen at device pixel ratio ${ratio}`, async () => {
      const context = await browser.newContext({ viewport: { width: 1200, height: 900 }, deviceScaleFactor: ratio });
      const page = await openGame(context, server.url);
      await page.keyboard.press('x');
      await expectPicture(page, menu, 'menu');
      const k = await page.evaluate(() => window.sqPage.scale());
      if (!Number.isInteger(k)) throw new Error(`scale ${k} is not whole`);
      const problem = await exactOnScreen(page);
      if (problem) throw new Error(`at scale ${k}: ${problem}`);
      await context.close();
    }]);
  }
  await steps(list);
  for (const s of sizes) console.log(`# ${s}`);
  await browser.close();
  await server.close();
})();
