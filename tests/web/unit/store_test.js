// The page's storage where the browser gives it none (web/store.js). Node
// has no IndexedDB and no Web Locks, so what the page keeps there and the
// tabs' lock are tested in Chromium (tests/web/game_test.js, kept_test.js);
// here: the bytes' text form, and a browser that refuses storage.
'use strict';
const test = require('node:test');
const assert = require('node:assert');
const { page } = require('./page_scripts');

test('bytes survive their text form whole, every value', () => {
  const toBase64 = page('toBase64');
  const fromBase64 = page('fromBase64');
  const all = Uint8Array.from({ length: 256 }, (_, i) => i);
  for (const bytes of [new Uint8Array(0), Uint8Array.of(0), all, Uint8Array.of(13, 10, 26, 255)]) {
    const text = toBase64(bytes);
    assert.match(text, /^[A-Za-z0-9+/]*=*$/);
    assert.deepStrictEqual(fromBase64(text), bytes);
  }
});

test('with no IndexedDB a file cannot be read or written, said as such, and the page asks again next time', async () => {
  assert.strictEqual(typeof indexedDB, 'undefined');
  assert.strictEqual(await page('storeRead')('SCORES.DAT'), -2);
  assert.strictEqual(await page('storeWrite')('SCORES.DAT', [1, 2, 3]), -2);
  assert.strictEqual(page('database'), null, 'a failed opening is not kept');
  // The kept runs, on the same database, are none and none is kept.
  assert.deepStrictEqual(await page('keptRuns')(), []);
  assert.strictEqual(await page('keepRun')('shimmerquestling replay 1\n'), null);
  assert.strictEqual(await page('letRunGo')(1), false);
});

test('with no locks (an insecure page) each file is the tab\'s own: every lock granted, later, a new number each', async () => {
  const lock = page('lock');
  const order = [];
  const granted = await Promise.all([1, 2, 3].map((n) => new Promise((resolve) => {
    lock('SCORES.DAT', 5, (id) => { order.push(n); resolve(id); });
    order.push(`asked ${n}`);
  })));
  assert.deepStrictEqual(order.slice(0, 3), ['asked 1', 'asked 2', 'asked 3'], 'granted only after the call returned');
  assert.strictEqual(new Set(granted).size, 3);
  assert.ok(granted.every((id) => id > 0));
  page('unlock')(granted[0]);
  page('unlock')(12345);  // a number never given: nothing to release
});

test('best times cannot be imported before the program has loaded its reader', () => {
  assert.strictEqual(page('bestTimesProblem')(new Uint8Array(80)), 'the page is still loading; try again in a moment');
});
