// The audio player's queue of samples (web/audio-worklet.js).
'use strict';
const test = require('node:test');
const assert = require('node:assert');
const { SampleQueue } = require('../../../web/audio-worklet.js');

const chunk = (from, n) => Float32Array.from({ length: n }, (_, i) => from + i);
// Fills blocks of `size` until `count` samples have been read: all of them, in order.
function read(queue, count, size) {
  const got = [];
  while (got.length < count) {
    const out = new Float32Array(size).fill(-1);
    queue.fill(out);
    got.push(...out);
  }
  return got.slice(0, count);
}

test('chunks play in order across blocks of any size, then silence', () => {
  for (const size of [1, 3, 128, 500]) {
    const q = new SampleQueue(1000);
    q.push(chunk(1, 5));
    q.push(chunk(6, 7));
    q.push(chunk(13, 2));
    const want = [...chunk(1, 14), ...new Array(size * 2).fill(0)];
    assert.deepStrictEqual(read(q, want.length, size), want, `blocks of ${size}`);
    assert.strictEqual(q.waiting, 0);
  }
});

test('past the most kept waiting the oldest chunks go, whole or partly played', () => {
  const q = new SampleQueue(10);
  q.push(chunk(1, 6));
  assert.deepStrictEqual(read(q, 2, 2), [1, 2]);
  q.push(chunk(100, 4));  // 8 waiting: all kept
  assert.strictEqual(q.waiting, 8);
  q.push(chunk(200, 4));  // 12: the rest of the first chunk goes
  assert.strictEqual(q.waiting, 8);
  assert.deepStrictEqual(read(q, 10, 4), [100, 101, 102, 103, 200, 201, 202, 203, 0, 0]);
  // A chunk larger than the most is kept, alone.
  q.push(chunk(1, 3));
  q.push(chunk(300, 12));
  assert.strictEqual(q.waiting, 12);
  assert.deepStrictEqual(read(q, 2, 2), [300, 301]);
});

test('a flush forgets everything waiting', () => {
  const q = new SampleQueue(100);
  q.push(chunk(1, 10));
  read(q, 3, 3);
  q.flush();
  assert.strictEqual(q.waiting, 0);
  assert.deepStrictEqual(read(q, 4, 4), [0, 0, 0, 0]);
  q.push(chunk(50, 2));
  assert.deepStrictEqual(read(q, 4, 4), [50, 51, 0, 0]);
});
