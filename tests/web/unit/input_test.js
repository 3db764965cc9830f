// What a key does on the page, and what the phone's text field stands for (web/input.js).
'use strict';
const test = require('node:test');
const assert = require('node:assert');
const { page } = require('./page_scripts');

const keyAction = page('keyAction');
const typedKeys = page('typedKeys');
const MARK = page('TYPING_MARK');

const key = (k, mods = {}) => ({ key: k, keyCode: 0, isComposing: false, repeat: false, shiftKey: false, ctrlKey: false,
  altKey: false, metaKey: false, getModifierState: () => false, ...mods });
const playing = { control: null, typing: false, finished: false };
const button = { tag: 'BUTTON', type: 'button' };

test('each key goes where the page says', () => {
  const cases = [
    // While playing, a key is the game's; the browser keeps its shortcuts and a composing keyboard's keys.
    ['8 while playing', key('8'), playing, 'game'],
    ['Escape while playing', key('Escape'), playing, 'game'],
    ['Ctrl+C while playing (stops the program)', key('c', { ctrlKey: true }), playing, 'game'],
    ['F5', key('F5'), playing, 'browser'],
    ['Ctrl+R', key('r', { ctrlKey: true }), playing, 'browser'],
    ['a composing keyboard', key('a', { isComposing: true }), playing, 'browser'],
    ['an IME key (229)', key('x', { keyCode: 229 }), playing, 'browser'],
    ['a dead key', key('Dead'), playing, 'browser'],
    ['Alt+Enter', key('Enter', { altKey: true }), playing, 'fullscreen'],
    ['PrintScreen', key('PrintScreen'), playing, 'screenshot'],
    ['Tab moves among the controls', key('Tab'), playing, 'page'],
    ['Shift+Tab', key('Tab', { shiftKey: true }), playing, 'page'],
    ['Ctrl+Tab is the browser\'s', key('Tab', { ctrlKey: true }), playing, 'browser'],
    // A focused control takes Space and Enter; Escape gives the keys back; other keys reach the game.
    ['Space on a button', key(' '), { ...playing, control: button }, 'page'],
    ['Enter on a button', key('Enter'), { ...playing, control: button }, 'page'],
    ['Escape on a button', key('Escape'), { ...playing, control: button }, 'blur'],
    ['8 on a button', key('8'), { ...playing, control: button }, 'game'],
    ['8 in the share link\'s field', key('8'), { ...playing, control: { tag: 'INPUT', type: 'text' } }, 'page'],
    ['Space on a checkbox', key(' '), { ...playing, control: { tag: 'INPUT', type: 'checkbox' } }, 'page'],
    // After a game only Enter starts the next; the scrolling keys scroll.
    ['ArrowDown after a game', key('ArrowDown'), { ...playing, finished: true }, 'page'],
    ['Space after a game', key(' '), { ...playing, finished: true }, 'page'],
    ['End after a game', key('End'), { ...playing, finished: true }, 'page'],
    ['Shift+Enter after a game', key('Enter', { shiftKey: true }), { ...playing, finished: true }, 'page'],
    ['Enter after a game', key('Enter'), { ...playing, finished: true }, 'game'],
    // The phone's text field: a character arrives as its input event, a named key as a key.
    ['a letter in the text field', key('a'), { ...playing, typing: true }, 'typed'],
    ['an emoji in the text field', key('\u{1f600}'), { ...playing, typing: true }, 'typed'],
    ['Enter in the text field', key('Enter'), { ...playing, typing: true }, 'game'],
    ['Backspace in the text field', key('Backspace'), { ...playing, typing: true }, 'game'],
    ['Ctrl+C in the text field', key('c', { ctrlKey: true }), { ...playing, typing: true }, 'game'],
  ];
  for (const [what, e, at, want] of cases) assert.strictEqual(keyAction(e, at), want, what);
});

test('the text field\'s mark: what follows it is typed, its loss a Backspace', () => {
  const cases = [
    [MARK, []],
    [MARK + 'a', ['a']],
    [MARK + 'Gems', ['G', 'e', 'm', 's']],
    [MARK + '\u{1f600}', ['\u{1f600}']],  // one character, not two halves
    ['', ['Backspace']],
    ['x', ['Backspace', 'x']],  // a keyboard that replaced the mark
  ];
  for (const [text, want] of cases) assert.deepStrictEqual(typedKeys(text), want, JSON.stringify(text));
});
