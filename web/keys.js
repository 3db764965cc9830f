// Which key does what on the page, as rules a test can hold to: the
// browser's own shortcuts, the modifier bits the program reads, the key that
// starts the next game, and the keys a screen asks for (for a phone's keypad).
'use strict';

function modifiers(e) {
  const on = (name) => (e.getModifierState && e.getModifierState(name)) || false;
  return (e.shiftKey ? 1 : 0) | (e.ctrlKey ? 2 : 0) | (e.altKey ? 4 : 0) | (on('AltGraph') ? 8 : 0) |
    (on('CapsLock') ? 16 : 0) | (on('NumLock') ? 32 : 0);
}

// Browser shortcuts a player needs stay with the browser and never reach the game.
function browserKey(e) {
  const k = e.key.length === 1 ? e.key.toLowerCase() : e.key;
  if (['F5', 'F11', 'F12'].includes(k)) return true;
  if (e.ctrlKey && !e.altKey && ['r', 'w', 't', 'n', 'l', 'q', 'Tab', '+', '-', '=', '0', 'PageUp', 'PageDown'].includes(k)) return true;
  if (e.ctrlKey && e.shiftKey && ['i', 'j', 'c'].includes(k)) return true;
  if (e.altKey && !e.ctrlKey && ['ArrowLeft', 'ArrowRight', 'Home'].includes(k)) return true;
  return e.metaKey;
}

// Once a game is over, the page says "Enter" or "Play again" starts the next:
// Enter alone does, every other key (the arrows, Space, Page Down that
// scroll to the submit form among them) leaves the finished run alone.
function startsNextGame(key, mods) {
  return key === 'Enter' && (mods & 15) === 0;
}

// The letter keys the console's text asks for, in order: a choice in
// brackets ("[P or M]", "[Y/N]"), a "Type H" or "Press Y". A phone's keypad
// shows them, as it has no letters of its own.
function screenKeys(rows) {
  const found = [];
  const add = (k) => { if (!found.includes(k)) found.push(k); };
  for (const row of rows) {
    for (const m of row.matchAll(/\[([A-Za-z](?:\s*(?:or|\/|,)\s*[A-Za-z])+)\]/g)) for (const k of m[1].match(/\b[A-Za-z]\b/g)) if (k !== 'or') add(k.toUpperCase());
    for (const m of row.matchAll(/\b(?:Type|Press)\s+([A-Za-z])\b/g)) add(m[1].toUpperCase());
  }
  return found;
}

if (typeof module !== 'undefined') module.exports = { modifiers, browserKey, startsNextGame, screenKeys };
