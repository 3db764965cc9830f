// The board of a date asked for in the address (web/daily.js).
'use strict';
const test = require('node:test');
const assert = require('node:assert');
const { validDate, dateAsked, validBoard } = require('../../../web/daily.js');

test('a real date from 1970-01-01 on names its board, anything else none', () => {
  const cases = [
    ['1970-01-01', '1970-01-01'], ['2024-02-29', '2024-02-29'], ['2026-12-31', '2026-12-31'],
    ['1969-12-31', ''], ['2023-02-29', ''], ['2026-04-31', ''], ['2026-06-31', ''], ['2026-09-31', ''],
    ['2026-11-31', ''], ['2026-13-01', ''], ['2026-1-01', ''], [' 2026-01-01', ''], ['', ''], [undefined, ''],
  ];
  for (const [text, want] of cases) assert.strictEqual(validDate(text), want, String(text));
});

test('the address picks the board: its date, today for ?daily alone, the own board otherwise', () => {
  const today = '2026-12-31';
  const cases = [
    ['?daily=1970-01-01', '1970-01-01'], ['?daily', today], ['?daily=', today], ['?arrows&daily=2025-03-04', '2025-03-04'],
    ['', ''], ['?arrows', ''], ['?daily=yesterday', ''], ['?daily=2026-02-30', ''],
  ];
  for (const [search, want] of cases) assert.strictEqual(dateAsked(search, today), want, search);
});

test('a standard board is a number 0-65535 in plain digits', () => {
  const cases = [['0', 0], ['65535', 65535], ['42', 42], ['65536', null], ['-1', null], ['1e3', null], ['', null], [null, null], ['123456', null]];
  for (const [text, want] of cases) assert.strictEqual(validBoard(text), want, String(text));
});
