// Where the program's sound goes, and how long it is held for the audio
// player (web/sound.js).
'use strict';
const test = require('node:test');
const assert = require('node:assert');
const { playerReady, whereSamplesGo, bufferStart, LONGEST_HOLD } = require('../../../web/sound.js');

test('the sound is held while the player loads, never longer than LONGEST_HOLD', () => {
  const limit = LONGEST_HOLD * 1000;
  const cases = [
    // began loading (ms, null when loaded or failed), now (ms) -> ready
    [null, 0, true],
    [null, 1e9, true],
    [500, 500, false],
    [500, 500 + limit / 2, false],
    [500, 500 + limit, false],
    [500, 500 + limit + 1, true],
  ];
  for (const [loading, now, ready] of cases) assert.strictEqual(playerReady({ loading }, now), ready, `loading ${loading}, now ${now}`);
});

test('samples go to the loaded player, to buffers without a worklet, else nowhere', () => {
  const worklet = {};
  const node = {};
  const running = { state: 'running', audioWorklet: worklet };
  const cases = [
    // audio state -> where the samples go
    [{ context: null }, 'none'],
    [{ context: running, node }, 'player'],
    [{ context: running, node, muted: true }, 'none'],
    // Before the player's first key the browser keeps the audio suspended.
    [{ context: { state: 'suspended', audioWorklet: worklet }, node }, 'none'],
    // Resting (suspended by the page) or waking: the next sound wakes it and waits in the player.
    [{ context: { state: 'suspended', audioWorklet: worklet }, node, resting: true }, 'player'],
    [{ context: { state: 'suspended', audioWorklet: worklet }, node, waking: true }, 'player'],
    // A player still loading past the hold, or one that failed: silence, never a burst later.
    [{ context: running, node: null }, 'none'],
    [{ context: { state: 'running' }, node: null }, 'buffers'],
    [{ context: { state: 'running' }, node: null, muted: true }, 'none'],
    [{ context: { state: 'closed' }, node: null }, 'none'],
  ];
  for (const [a, want] of cases) assert.strictEqual(whereSamplesGo(a), want, JSON.stringify(a));
});

test('a fallback buffer follows the one before, or starts just after now once that has played', () => {
  const cases = [
    // next start, audio clock now -> start
    [0, 0, 0.02],
    [1.5, 1.0, 1.5],
    [1.0, 1.0, 1.02],
    [1.0, 3.0, 3.02],
  ];
  for (const [nextAt, now, want] of cases) assert.strictEqual(bufferStart(nextAt, now), want, `${nextAt} at ${now}`);
});
