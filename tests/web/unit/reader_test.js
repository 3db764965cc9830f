// The console's screen as text for a screen reader (web/reader.js).
'use strict';
const test = require('node:test');
const assert = require('node:assert');
global.showTime = require('../../../web/runs.js').showTime;
const { readScreen, newRows, boardSummary } = require('../../../web/reader.js');

const pad = (row) => row.padEnd(80, ' ');
const screen = (rows, count) => {
  const all = [...rows];
  while (all.length < count) all.push('');
  return all.map(pad).join('\n') + '\n';
};

test('text rows are read as they are, trimmed, the blank ends dropped', () => {
  const seen = readScreen(screen(['Would you like to play?[P or M]', 'Need help? Type H'], 25), false);
  assert.deepStrictEqual(seen, { rows: ['Would you like to play?[P or M]', 'Need help? Type H'], crystals: -1 });
});

test('the board is summarised by its crystals, never read cell by cell', () => {
  const board = ['\u2588  \u263c   \u2588', '   \u263b  \u263c\u263c', '', '\u2588\u2588'];
  const rows = [...board];
  while (rows.length < 29) rows.push('');
  rows.push('   Crystals:   2');
  const seen = readScreen(screen(rows, 30), true);
  assert.deepStrictEqual(seen, { rows: ['Crystals:   2'], crystals: 3 });
  // The same glyphs on the text screen are text (the title's frame, say).
  assert.strictEqual(readScreen(screen(board, 25), false).crystals, -1);
  // A row of text among the board (the end of the game) is read.
  rows[5] = 'Your time was 83 seconds';
  assert.deepStrictEqual(readScreen(screen(rows, 30), true).rows, ['Your time was 83 seconds', '', '', '', '', '', '', '', '', '', '', '', '', '', '', '', '', '', '', '', '', '', '', '', 'Crystals:   2']);
});

test('what is new on the screen is announced, once each', () => {
  assert.deepStrictEqual(newRows(['a', 'b'], ['a', 'b', 'c']), ['c']);
  assert.deepStrictEqual(newRows(['Crystals: 1'], ['Crystals: 2']), ['Crystals: 2']);
  assert.deepStrictEqual(newRows(['x'], ['x', 'x']), ['x']);
  assert.deepStrictEqual(newRows(['a'], ['', 'a']), []);
});

test('the board summary says the crystals left and the time', () => {
  assert.strictEqual(boardSummary(20, 0.4), 'Board: 20 crystals left, 0 s on the clock.');
  assert.strictEqual(boardSummary(1, 61), 'Board: 1 crystal left, 1 min 1 s on the clock.');
});
