// A gamepad's readings as keys (web/gamepad.js): one step a push, a held
// direction repeating as a key does, the stick's push and dead zone, A and
// Start as Enter.
'use strict';
const test = require('node:test');
const assert = require('node:assert');
const { GamepadKeys, PAD_REPEAT_DELAY, PAD_REPEAT_INTERVAL } = require('../../../web/gamepad.js');

const buttons = (...down) => Array.from({ length: 17 }, (_, i) => down.includes(i));
const UP = 12, DOWN = 13, LEFT = 14, RIGHT = 15, A = 0, START = 9;

test('the D-pad gives one key a press; A and Start are Enter; a release gives nothing', () => {
  const pad = new GamepadKeys();
  const cases = [
    [buttons(UP), ['8']], [buttons(UP), []], [buttons(), []], [buttons(LEFT), ['4']], [buttons(LEFT, DOWN), ['2']],
    [buttons(RIGHT), ['6']], [buttons(A), ['Enter']], [buttons(A), []], [buttons(START), ['Enter']], [buttons(), []],
  ];
  cases.forEach(([pressed, want], i) => assert.deepStrictEqual(pad.read(0, pressed, 0, 0, true, i * 0.01), want, `reading ${i}`));
});

test('a held direction repeats after the delay, at the keyboard\'s rate, one key for a late call', () => {
  const pad = new GamepadKeys();
  assert.deepStrictEqual(pad.read(0, buttons(RIGHT), 0, 0, true, 10), ['6']);
  assert.strictEqual(pad.repeat(10 + PAD_REPEAT_DELAY - 0.01), '');
  assert.strictEqual(pad.repeat(10 + PAD_REPEAT_DELAY), '6');
  assert.strictEqual(pad.repeat(10 + PAD_REPEAT_DELAY + PAD_REPEAT_INTERVAL / 2), '');
  assert.strictEqual(pad.repeat(10 + PAD_REPEAT_DELAY + PAD_REPEAT_INTERVAL), '6');
  assert.strictEqual(pad.repeat(20), '6');  // a page that stalled: one key, not the ones it missed
  assert.strictEqual(pad.repeat(20 + PAD_REPEAT_INTERVAL / 2), '');
  // The last direction pushed is the one that repeats; letting the other go stops nothing.
  assert.deepStrictEqual(pad.read(0, buttons(RIGHT, UP), 0, 0, true, 21), ['8']);
  assert.deepStrictEqual(pad.read(0, buttons(UP), 0, 0, true, 21.1), []);
  assert.strictEqual(pad.repeat(21 + PAD_REPEAT_DELAY), '8');
  pad.read(0, buttons(), 0, 0, true, 22);
  assert.strictEqual(pad.repeat(30), '');
});

test('focus lost or the pad gone: the repeat stops, and a direction still held gives nothing until pushed again', () => {
  const pad = new GamepadKeys();
  pad.read(0, buttons(DOWN), 0, 0, true, 0);
  pad.letGo();
  assert.strictEqual(pad.repeat(5), '');
  assert.deepStrictEqual(pad.read(0, buttons(DOWN), 0, 0, true, 5), []);
  pad.read(1, buttons(LEFT), 0, 0, true, 6);
  pad.remove(1);
  assert.strictEqual(pad.repeat(9), '');
  assert.ok(!pad.pads.has(1));
  assert.deepStrictEqual(pad.read(1, buttons(LEFT), 0, 0, true, 9), ['4'], 'a pad that comes back starts afresh');
});

test('the stick: a push beyond half its travel along the axis pushed further, held until back in the dead zone', () => {
  const pad = new GamepadKeys();
  const cases = [
    [0.4, 0, []], [0.6, 0, ['6']], [0.35, 0.1, []],  // still held within the push, beyond the dead zone
    [0.2, 0, []], [0.6, 0, ['6']],                   // back within the dead zone, then pushed again
    [0.55, 0.7, ['2']], [0, 0, []], [0, -0.9, ['8']], [-0.9, -0.2, ['4']], [0, 0, []],
  ];
  cases.forEach(([x, y, want], i) => assert.deepStrictEqual(pad.read(0, buttons(), x, y, true, i), want, `${x},${y}`));
  assert.strictEqual(pad.repeat(100), '');  // the stick let go stops its repeat
});

test('a pad without the standard layout: only its first button is Enter, the stick moves', () => {
  const pad = new GamepadKeys();
  assert.deepStrictEqual(pad.read(0, buttons(UP), 0, 0, false, 0), []);
  assert.deepStrictEqual(pad.read(0, buttons(START), 0, 0, false, 0.1), []);
  assert.deepStrictEqual(pad.read(0, buttons(A), 0, 0, false, 0.2), ['Enter']);
  assert.deepStrictEqual(pad.read(0, buttons(), -1, 0, false, 0.3), ['4']);
});
