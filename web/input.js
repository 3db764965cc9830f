// The player's keys on their way to the program: the keyboard (the browser's
// own shortcuts left to it), the phone's text field and keypad, and gamepads.
'use strict';

// --- Keys ---------------------------------------------------------------

const keys = [];  // key-down events the program has not taken yet
let wakeProgram = null;
let waitTimer = 0;
// setTimeout takes a signed 32-bit count of milliseconds.
const LONGEST_TIMER = 2 ** 31 - 1;

function wake() {
  if (!wakeProgram) return;
  const w = wakeProgram;
  wakeProgram = null;
  clearTimeout(waitTimer);
  w();
}

function giveKey(key, code, mods) {
  // Once a game is over, only what the page says starts the next one does.
  if (finished) {
    if (startsNextGame(key, mods)) newGame();
    return;
  }
  keys.push({ key, code, mods });
  timing.keyAt = performance.now();
  startAudio();
  wake();
}

const typing = $('typing');

// The page's controls take keys only while one has the focus, and only its
// own: Tab and Shift+Tab move the focus among them (the game never takes
// Tab), Space and Enter press the focused one, Escape hands the keys back to
// the game. Every other key goes to the game wherever the focus is.
function focusedControl() {
  const e = document.activeElement;
  if (!e || e === document.body || e === typing || e === canvas) return null;
  return e.matches('button, input, select, textarea, a[href]') ? e : null;
}

// What a key-down is for: 'browser' (its own shortcut, or a composing
// keyboard's key that arrives as the text field's input), 'fullscreen',
// 'screenshot', 'page' (Tab between the controls, Space or Enter pressing
// the focused one, the share link's field keeping its keys, the arrows and
// Page Down scrolling once a game is over), 'blur' (Escape hands the keys
// back to the game), 'typed' (a character of the phone's text field, which
// arrives as its input event) or 'game'. `at`: { control (the focused
// control's tag and type, or null), typing (the text field has the focus),
// finished (the game is over) }.
function keyAction(e, at) {
  if (e.isComposing || e.keyCode === 229 || e.key === 'Unidentified' || e.key === 'Process' || e.key === 'Dead') return 'browser';
  if (browserKey(e)) return 'browser';
  if (e.altKey && e.key === 'Enter') return 'fullscreen';
  if (e.key === 'PrintScreen') return 'screenshot';
  if (e.key === 'Tab' && !e.ctrlKey && !e.altKey && !e.metaKey) return 'page';
  if (at.control) {
    if (at.control.tag === 'INPUT' && at.control.type === 'text') return 'page';
    if (e.key === ' ' || e.key === 'Enter') return 'page';
    if (e.key === 'Escape') return 'blur';
  }
  if (at.finished && !startsNextGame(e.key, modifiers(e))) return 'page';
  if (at.typing && e.key.length <= 2 && !e.ctrlKey && !e.altKey && [...e.key].length === 1) return 'typed';
  return 'game';
}

window.addEventListener('keydown', (e) => {
  const control = focusedControl();
  const action = keyAction(e, { control: control && { tag: control.tagName, type: control.type },
    typing: document.activeElement === typing, finished });
  if (action === 'browser' || action === 'page' || action === 'typed') return;
  e.preventDefault();
  if (action === 'fullscreen') {
    if (!e.repeat) toggleFullscreen();
  } else if (action === 'screenshot') {
    if (!e.repeat) screenshot();
  } else if (action === 'blur') {
    control.blur();
  } else {
    giveKey(e.key, e.code, modifiers(e));
  }
}, true);

// The phone's text field. Soft keyboards compose words (each change of the
// word under way is an input event) and many send Backspace only as the
// deletion of a character before the cursor, which an empty field would not
// have. So the field always holds one invisible character: what follows it
// is typed text, to hand over once any composition has ended, and its loss
// is a Backspace.
const TYPING_MARK = '\u200b';
let composing = false;

function resetTyping() {
  typing.value = TYPING_MARK;
  typing.setSelectionRange(1, 1);
}

// The keys the field's text `text` stands for: the characters after the
// mark, or, with the mark deleted, a Backspace and then what was typed.
function typedKeys(text) {
  if (text.startsWith(TYPING_MARK)) return [...text.slice(TYPING_MARK.length)];
  return ['Backspace', ...text.replaceAll(TYPING_MARK, '')];
}

function takeTyped() {
  for (const k of typedKeys(typing.value)) giveKey(k, k === 'Backspace' ? 'Backspace' : '', 0);
  resetTyping();
}

typing.addEventListener('compositionstart', () => { composing = true; });
typing.addEventListener('compositionend', () => {
  composing = false;
  takeTyped();
});
typing.addEventListener('input', (e) => {
  if (composing || e.isComposing) return;
  takeTyped();
});
typing.addEventListener('focus', () => { if (!typing.value.startsWith(TYPING_MARK)) resetTyping(); });
resetTyping();

// The game asks a question (a line to type) or has its answer: a phone's
// keyboard comes up only for the question, and goes with the answer, the
// play area back in view.
function asking(on) {
  if (replayToWatch !== null || !touchScreen()) return;
  if (on) {
    resetTyping();
    typing.focus({ preventScroll: true });
  } else if (document.activeElement === typing) {
    typing.blur();
    if (window.scrollY > 0) window.scrollTo(0, 0);
  }
}

for (const button of document.querySelectorAll('#keypad button')) {
  button.addEventListener('pointerdown', (e) => {
    e.preventDefault();  // keeps the focus (and the phone's keyboard) where it was
    giveKey(button.dataset.key, button.dataset.code, 0);
  });
  // Pressed from the keyboard (Tab to it, then Space or Enter): a click with no pointer.
  button.addEventListener('click', (e) => { if (e.detail === 0) giveKey(button.dataset.key, button.dataset.code, 0); });
}

// The letters the screen asks for, as keys of the phone's keypad (the
// reader finds them in the console's text).
let shownScreenKeys = '';
function screenKeysChanged(letters) {
  if (letters.join('') === shownScreenKeys) return;
  shownScreenKeys = letters.join('');
  $('screen-keys').replaceChildren(...letters.map((k) => {
    const b = document.createElement('button');
    b.type = 'button';
    b.textContent = k;
    b.setAttribute('aria-label', `key ${k}`);
    b.addEventListener('pointerdown', (e) => {
      e.preventDefault();
      giveKey(k, 'Key' + k, 0);
    });
    b.addEventListener('click', (e) => { if (e.detail === 0) giveKey(k, 'Key' + k, 0); });
    return b;
  }));
}

// --- Gamepads -------------------------------------------------------------

// The Gamepad API gives readings, not events: while a pad is connected the
// page reads them once a frame (a hidden page has no frames, and reads
// nothing) and hands what they mean to the program as the keys would.
// Listening for pads at all keeps the browser polling the machine's pads,
// hundreds of times a second, for as long as the page is open: so the page
// listens only while the player's "Gamepad" box is ticked (remembered in
// this browser) and the page is not hidden.
const padKeys = new GamepadKeys();
const PAD_KEY_CODES = { '8': 'Digit8', '4': 'Digit4', '6': 'Digit6', '2': 'Digit2', Enter: 'Enter' };
let padsRead = false;
let padsHeard = false;   // the page listens for pads

function givePadKey(key) {
  giveKey(key, PAD_KEY_CODES[key], 0);
}

function readPads() {
  if (document.hidden || !padsHeard) {
    padsRead = false;
    return;
  }
  const now = performance.now() / 1000;
  const pads = [...(navigator.getGamepads ? navigator.getGamepads() : [])].filter((g) => g && g.connected);
  for (const g of pads)
    padKeys.read(g.index, g.buttons.map((b) => b.pressed), g.axes[0] || 0, g.axes[1] || 0, g.mapping === 'standard', now)
      .forEach(givePadKey);
  for (const index of padKeys.pads.keys()) if (!pads.some((g) => g.index === index)) padKeys.remove(index);
  const key = padKeys.repeat(now);
  if (key) givePadKey(key);
  padsRead = pads.length > 0;
  if (padsRead) requestAnimationFrame(readPads);
}

function startReadingPads() {
  if (padsRead) return;
  padsRead = true;
  requestAnimationFrame(readPads);
}

function padLeft(e) {
  padKeys.remove(e.gamepad.index);
}

function hearPads(on) {
  if (on === padsHeard || !navigator.getGamepads) return;
  padsHeard = on;
  if (on) {
    window.addEventListener('gamepadconnected', startReadingPads);
    window.addEventListener('gamepaddisconnected', padLeft);
    // A pad the browser already showed this page (it shows one only after a press on it).
    if ([...navigator.getGamepads()].some(Boolean)) startReadingPads();
  } else {
    window.removeEventListener('gamepadconnected', startReadingPads);
    window.removeEventListener('gamepaddisconnected', padLeft);
    padKeys.letGo();
  }
}

const padBox = $('gamepad');
const PADS_KEY = STORE_PREFIX + 'gamepad';

function padsWanted() {
  return padBox.checked && !document.hidden;
}

try {
  padBox.checked = localStorage.getItem(PADS_KEY) === '1';
} catch (e) { /* no storage: unticked */ }
padBox.addEventListener('change', () => {
  try {
    if (padBox.checked) localStorage.setItem(PADS_KEY, '1'); else localStorage.removeItem(PADS_KEY);
  } catch (e) { /* kept for this visit only */ }
  hearPads(padsWanted());
});
window.addEventListener('blur', () => padKeys.letGo());
document.addEventListener('visibilitychange', () => hearPads(padsWanted()));
hearPads(padsWanted());

