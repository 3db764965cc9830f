// Which key does what on the page (web/keys.js).
'use strict';
const test = require('node:test');
const assert = require('node:assert');
const { modifiers, browserKey, startsNextGame, screenKeys } = require('../../../web/keys.js');

const event = (key, mods = {}) => ({ key, shiftKey: false, ctrlKey: false, altKey: false, metaKey: false, ...mods });

test('after a game only Enter alone starts the next one', () => {
  const cases = [
    ['Enter', 0, true], ['Enter', 16, true], ['Enter', 32, true],  // Caps Lock or NumLock on
    ['Enter', 1, false], ['Enter', 2, false], ['Enter', 4, false], ['Enter', 8, false],
    ['ArrowDown', 0, false], ['PageDown', 0, false], [' ', 0, false], ['End', 0, false], ['x', 0, false],
    ['8', 0, false], ['Escape', 0, false], ['Shift', 1, false],
  ];
  for (const [key, mods, want] of cases) assert.strictEqual(startsNextGame(key, mods), want, `${key} ${mods}`);
});

test('the browser keeps its own shortcuts', () => {
  const cases = [
    [event('F5'), true], [event('r', { ctrlKey: true }), true], [event('R', { ctrlKey: true, shiftKey: true }), true],
    [event('ArrowLeft', { altKey: true }), true], [event('x', { metaKey: true }), true], [event('c', { ctrlKey: true }), false],
    [event('8'), false], [event('Enter'), false], [event('ArrowLeft'), false],
  ];
  for (const [e, want] of cases) assert.strictEqual(browserKey(e), want, JSON.stringify(e));
});

test('modifier bits as the program reads them', () => {
  const e = { ...event('a', { shiftKey: true, altKey: true }), getModifierState: (n) => n === 'NumLock' };
  assert.strictEqual(modifiers(e), 1 | 4 | 32);
  assert.strictEqual(modifiers(event('a', { ctrlKey: true })), 2);
});

test('the letters a screen asks for', () => {
  const cases = [
    [['Would you like to play Shimmerquestling! or make your own world[P or M]', 'Need help? Type H'], ['P', 'M', 'H']],
    [['Play again? [Y/N]'], ['Y', 'N']],
    [['Press Y to go on', 'or press n'], ['Y']],
    [['   Crystals:   3'], []],
    [['How many walls do you want?'], []],
    [['[P or M] [p or m]'], ['P', 'M']],
  ];
  for (const [rows, want] of cases) assert.deepStrictEqual(screenKeys(rows), want, rows.join(' | '));
});
