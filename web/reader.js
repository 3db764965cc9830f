// The console's screen as text, for a screen reader: the rows of text the
// console shows are kept in the page (out of sight, in the accessibility
// tree), what changes is announced (politely; a question and the results
// of a game at once), and the board is summarised as the crystals left and
// the time, never read cell by cell.
'use strict';

const CRYSTAL = '\u263c';  // the crystal's glyph (code 15)
const BOARD_GLYPHS = new Set([' ', '\u2588', CRYSTAL, '\u263b']);  // blank, wall, crystal, person

// What a screen's text says: { rows (each row's text, the board's rows
// left out, the blank rows at the ends dropped), crystals (the crystals
// on the board, or -1 when no board is shown) }.
function readScreen(text, graphics) {
  const lines = String(text).replace(/\n$/, '').split('\n').map((r) => r.replace(/\s+$/, ''));
  let crystals = -1;
  const rows = [];
  lines.forEach((row, i) => {
    // A row of the graphics screen above the status line holding nothing but
    // walls, crystals and the person is the board's.
    const board = graphics && i < lines.length - 1 && row !== '' && [...row].every((c) => BOARD_GLYPHS.has(c)) &&
      /[\u2588\u263c]/.test(row);
    if (board) {
      crystals = Math.max(crystals, 0) + [...row].filter((c) => c === CRYSTAL).length;
      return;
    }
    rows.push(row.trim());
  });
  while (rows.length && rows[0] === '') rows.shift();
  while (rows.length && rows[rows.length - 1] === '') rows.pop();
  return { rows, crystals };
}

// The rows of `now` that `before` did not show, in order: what to announce.
function newRows(before, now) {
  const seen = new Map();
  for (const r of before) seen.set(r, (seen.get(r) || 0) + 1);
  const out = [];
  for (const r of now) {
    if (r === '') continue;
    if (seen.get(r)) seen.set(r, seen.get(r) - 1);
    else out.push(r);
  }
  return out;
}

function boardSummary(crystals, seconds) {
  return `Board: ${crystals} ${crystals === 1 ? 'crystal' : 'crystals'} left, ${showTime(seconds)} on the clock.`;
}

// --- On the page ------------------------------------------------------------

const reader = { rows: [], boardSince: 0, crystals: -1, sawBoard: false, timer: 0, askingRow: 0 };

function setText(id, text) {
  const e = document.getElementById(id);
  if (e && e.textContent !== text) e.textContent = text;
}

// Tells a screen reader: `urgent` for a question or a result (assertive),
// else politely. The same words twice are still said twice.
function announce(text, urgent) {
  const e = document.getElementById(urgent ? 'said-now' : 'said');
  if (!e) return;
  e.textContent = e.textContent === text ? text + '\u00a0' : text;
}

function showBoardSummary() {
  if (reader.crystals < 0) return;
  setText('screen-board', boardSummary(reader.crystals, (performance.now() - reader.boardSince) / 1000));
}

// The program's screen as text (sq_page_text): `askingRow` is the row a
// question is being typed on, or 0.
function screenText(text, graphics, askingRow) {
  const seen = readScreen(text, graphics);
  const fresh = newRows(reader.rows, seen.rows);
  const list = document.getElementById('screen-rows');
  if (list) {
    list.replaceChildren(...seen.rows.filter((r) => r !== '').map((r) => {
      const li = document.createElement('li');
      li.textContent = r;
      return li;
    }));
  }
  if (seen.crystals >= 0 && reader.crystals < 0) {
    reader.boardSince = performance.now();
    reader.sawBoard = true;
    clearInterval(reader.timer);
    reader.timer = setInterval(showBoardSummary, 1000);
  }
  if (seen.crystals < 0 && reader.crystals >= 0) clearInterval(reader.timer);
  reader.crystals = seen.crystals;
  reader.rows = seen.rows;
  if (seen.crystals >= 0) showBoardSummary(); else setText('screen-board', '');
  // The question's row, when one is being asked; what a game shows once its
  // board is gone (the time, the score, the best times) is a result. Both
  // are said at once, in one announcement (a second in the same moment would
  // replace the first before it is read), the question last.
  const lines = String(text).split('\n');
  const question = askingRow > 0 ? (lines[askingRow - 1] || '').trim() : '';
  const asked = question !== '' && askingRow !== reader.askingRow;
  reader.askingRow = askingRow;
  const said = fresh.filter((r) => r !== question);
  const result = reader.sawBoard && seen.crystals < 0;
  if (asked || (result && said.length)) announce([...said, ...(asked ? [question] : [])].join('\n'), true);
  else if (said.length) announce(said.join('\n'), false);
  if (typeof screenKeysChanged === 'function') screenKeysChanged(screenKeys(seen.rows));
}

if (typeof module !== 'undefined') module.exports = { readScreen, newRows, boardSummary };
