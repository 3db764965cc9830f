// What a replay says about its run, and how a time is said (web/runs.js).
'use strict';
const test = require('node:test');
const assert = require('node:assert');
const { endWords, finishedGame, boardOf, showTime, runSummary } = require('../../../web/runs.js');

const replay = (end, board = '') =>
  `shimmerquestling replay 1\nstart 43200.000000\n${board}key 0.100000 38\n${end}\n`;

test('a run whose end line has a time is a finished game; "-" or no end line is none', () => {
  const cases = [
    [replay('end 0 83 0123456789abcdef'), true],
    [replay('end 0 - 0123456789abcdef'), false],
    [replay('end 0 0 0123456789abcdef'), true],
    ['shimmerquestling replay 1\nstart 1.0\nkey 0.1 38\n', false],
    [replay('end 0 8x 0123456789abcdef'), false],
    ['', false],
  ];
  for (const [text, want] of cases) assert.strictEqual(finishedGame(text), want, text.split('\n').slice(-2)[0]);
  assert.deepStrictEqual(endWords(replay('end 3 - ab')), ['end', '3', '-', 'ab']);
});

test('times are said in minutes and seconds', () => {
  const cases = [[0, '0 s'], [59, '59 s'], [60, '1 min 0 s'], [61, '1 min 1 s'], [3599, '59 min 59 s'], [3600, '60 min 0 s'], [59.6, '1 min 0 s']];
  for (const [s, want] of cases) assert.strictEqual(showTime(s), want, String(s));
});

test('a kept run is listed by its time and board', () => {
  assert.strictEqual(boardOf(replay('end 0 60 ab', 'board daily 1970-01-01\n')), 'the board of 1970-01-01');
  assert.strictEqual(boardOf(replay('end 0 60 ab', 'board standard 4711\n')), 'standard board 4711');
  assert.strictEqual(boardOf(replay('end 0 60 ab')), 'the standard board');
  const daily = runSummary({ replay: replay('end 0 60 ab', 'board daily 2026-12-30\n'), finishedAt: NaN });
  assert.strictEqual(daily, '1 min 0 s on the board of 2026-12-30');
  const standard = runSummary({ replay: replay('end 0 42 ab', 'board standard 7\n'), finishedAt: Date.UTC(2026, 11, 31, 4, 0) });
  assert.match(standard, /^42 s on standard board 7, finished .+/);
});
