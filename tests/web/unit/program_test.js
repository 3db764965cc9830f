// The page's side of the program (web/program.js): every call the
// program's imports make is there, a wait's timer, the address's options.
'use strict';
const test = require('node:test');
const assert = require('node:assert');
const fs = require('fs');
const path = require('path');
const { page, WEB } = require('./page_scripts');

test('every call of the program\'s imports into the page is a function of Module.page', () => {
  const imports = fs.readFileSync(path.join(WEB, '../src/platform/hosts/web/web_imports.js'), 'utf8');
  const called = new Set([...imports.matchAll(/Module\.page\.([A-Za-z]+)/g)].map((m) => m[1]));
  assert.ok(called.size >= 10, `only ${[...called]} found: the imports are not read right`);
  for (const name of called) assert.strictEqual(typeof window.Module.page[name], 'function', name);
});

test('a wait\'s timer: as long as asked, at most as long as setTimeout counts, none for a wait with no limit', () => {
  const waitMilliseconds = page('waitMilliseconds');
  const longest = 2 ** 31 - 1;
  const cases = [[0, 0], [0.055, 55], [1.5, 1500], [86400, 86400000], [longest / 1000 + 1, longest], [1e12, longest], [-1, null], [-0.001, null]];
  for (const [seconds, want] of cases) assert.strictEqual(waitMilliseconds(seconds), want, String(seconds));
});

test('the arrows option in the address, the other options kept', () => {
  const queryWithArrows = page('queryWithArrows');
  const cases = [
    ['', true, '?arrows'], ['?arrows', false, ''], ['?daily=2026-12-31', true, '?daily=2026-12-31&arrows'],
    ['?arrows&board=7', false, '?board=7'], ['?daily', true, '?daily&arrows'], ['?arrows', true, '?arrows'],
  ];
  for (const [search, on, want] of cases) assert.strictEqual(queryWithArrows(search, on), want, `${search} ${on}`);
});

test('high contrast: the player\'s own choice once made, else the system\'s', () => {
  const contrastWanted = page('contrastWanted');
  const cases = [[null, true, true], [null, false, false], ['1', false, true], ['0', true, false], ['junk', true, false]];
  for (const [kept, system, want] of cases) assert.strictEqual(contrastWanted(kept, system), want, `${kept} ${system}`);
});
