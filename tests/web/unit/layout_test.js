// The picture's scale and its placement grid (web/layout.js).
'use strict';
const test = require('node:test');
const assert = require('node:assert');
const { pictureScale, gridStep } = require('../../../web/layout.js');

test('the scale is the largest whole one that fits, a smooth fit where none does', () => {
  const cases = [
    // room width, height, device ratio, picture w x h, phone -> scale, whole
    [1366, 728, 1, 640, 480, false, 1, true],
    [1920, 1080, 1, 640, 480, false, 2, true],
    [1000, 744, 2, 640, 400, false, 3, true],
    [500, 500, 1, 640, 480, false, 500 / 640, false],
    // A phone keeps a whole scale only while it fills most of the room.
    [360, 700, 3, 640, 480, true, 1080 / 640, false],
    [430, 900, 3, 640, 480, true, 2, true],
  ];
  for (const [w, h, ratio, pw, ph, phone, scale, whole] of cases) {
    const got = pictureScale(w, h, ratio, pw, ph, phone);
    assert.deepStrictEqual(got, { scale, whole }, `${w}x${h} at ${ratio}`);
  }
});

test('a scale that computes as 2.9999999999999996 is a whole 3', () => {
  const width = 1919.9999999999998;
  assert.strictEqual(width / 640, 2.9999999999999996);
  assert.deepStrictEqual(pictureScale(width, 2000, 1, 640, 480, false), { scale: 3, whole: true });
  assert.deepStrictEqual(pictureScale(width, 2000, 1, 640, 480, true), { scale: 3, whole: true });
});

test('the grid step lands on whole device pixels', () => {
  for (const [ratio, step] of [[1, 1], [2, 0.5], [3, 1], [1.5, 2], [1.75, 4], [2.625, 8]]) {
    assert.strictEqual(gridStep(ratio), step, `ratio ${ratio}`);
    assert.ok(Number.isInteger(Math.round(step * ratio * 1e6) / 1e6));
  }
});
