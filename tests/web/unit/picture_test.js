// The picture's room on the page, its size in device pixels, its place on
// the device pixel grid and the names of the files it saves (web/picture.js).
'use strict';
const test = require('node:test');
const assert = require('node:assert');
process.env.TZ = 'UTC';
const { page } = require('./page_scripts');

const roomOf = page('roomOf');
const devicePixels = page('devicePixels');
const gridOffset = page('gridOffset');
const gridStep = page('gridStep');
const stamp = page('stamp');

const desktop = { full: false, ratio: 1, innerWidth: 1366, innerHeight: 768, pageWidth: 1351, touch: false, panel: { width: 0, height: 0 } };

test('the room: the page less its margins; on a desktop never under 1x for want of height, the board\'s rows kept', () => {
  const cases = [
    ['a 1366 x 768 window', desktop, 400, { width: 1335, height: 728, rows: 480 }],
    ['a short window keeps 1x and scrolls', { ...desktop, innerHeight: 300 }, 480, { width: 1335, height: 480, rows: 480 }],
    ['a short window at ratio 2', { ...desktop, innerHeight: 200, ratio: 2 }, 480, { width: 1335, height: 240, rows: 480 }],
    ['fullscreen takes the whole window', { ...desktop, full: true, innerHeight: 300 }, 480, { width: 1350, height: 284, rows: 480 }],
    // A phone: its keys under the picture in portrait, beside it in landscape.
    ['a phone in portrait', { ...desktop, innerWidth: 412, innerHeight: 839, pageWidth: 412, touch: true, panel: { width: 276, height: 220 } }, 400,
      { width: 396, height: 595, rows: 480 }],
    ['a phone in landscape', { ...desktop, innerWidth: 740, innerHeight: 360, pageWidth: 740, touch: true, panel: { width: 276, height: 220 } }, 480,
      { width: 440, height: 344, rows: 480 }],
  ];
  for (const [what, view, rows, want] of cases) assert.deepStrictEqual(roomOf(view, rows), want, what);
});

test('device pixels: k a console pixel at a whole scale, whole ones of a smooth fit, never none', () => {
  const cases = [[{ scale: 2, whole: true }, 640, 1280], [{ scale: 3, whole: true }, 480, 1440],
    [{ scale: 0.6, whole: false }, 640, 384], [{ scale: 396 * 2.625 / 640, whole: false }, 480, 779], [{ scale: 0.0001, whole: false }, 640, 1]];
  for (const [chosen, n, want] of cases) assert.strictEqual(devicePixels(chosen, n), want, JSON.stringify(chosen));
});

test('the stage moves forward to the next grid step, or to the nearest device pixel', () => {
  for (const ratio of [1, 1.25, 1.5, 1.75, 2, 2.625, 3]) {
    const step = gridStep(ratio);
    for (const v of [0, 3.1, 8, 13.015625, 100.5]) {
      const moved = v + gridOffset(v, step, ratio);
      const off = gridOffset(v, step, ratio);
      assert.ok(off >= 0 && off < step + 1e-9, `ratio ${ratio}, ${v}: moved ${off}`);
      assert.ok(Math.abs(moved * ratio - Math.round(moved * ratio)) < 1e-6, `ratio ${ratio}, ${v}: ${moved} is not on a device pixel`);
    }
  }
  // No step: the nearest device pixel, either way.
  assert.ok(Math.abs(gridOffset(10.2, 0, 1.5) - (15 / 1.5 - 10.2)) < 1e-12);
  assert.ok(Math.abs(gridOffset(10.5, 0, 1.5) - (16 / 1.5 - 10.5)) < 1e-12);
});

test('saved files are named by the local time they were made', () => {
  assert.strictEqual(stamp(Date.UTC(2026, 11, 31, 4, 5, 6)), '20261231-040506');
  assert.strictEqual(stamp(Date.UTC(2027, 0, 1, 23, 59, 59)), '20270101-235959');
  assert.match(stamp(), /^\d{8}-\d{6}$/);
});
