// Today's board: the standard game on the board of a date, the same for
// everyone. The date is in the address (?daily=YYYY-MM-DD; ?daily alone is
// today's), so that a link
// names its board and "New game" plays it again; the "Today's board" control
// puts today's date in UTC there. The program asks for the date when it
// sets up the standard game (Module.page.dailyDate).
// A numbered standard board is in the address too (?board=N, 0-65535): the
// same board for everyone who opens the link (Module.page.standardBoard).
'use strict';

(() => {
  const DATE = /^(\d{4})-(\d{2})-(\d{2})$/;

  // The text itself when it names a real date from 1970-01-01 on, else ''.
  function validDate(text) {
    const m = DATE.exec(text || '');
    if (!m) return '';
    const [y, mo, d] = [Number(m[1]), Number(m[2]), Number(m[3])];
    const t = new Date(Date.UTC(y, mo - 1, d));
    const real = y >= 1970 && t.getUTCFullYear() === y && t.getUTCMonth() === mo - 1 && t.getUTCDate() === d;
    return real ? text : '';
  }

  function todayUtc() {
    return new Date().toISOString().slice(0, 10);
  }

  // The board an address's query asks for: its date, or '' for the player's
  // own board. ?daily with no date is today's board, as --daily alone is.
  function dateAsked(search, today) {
    const asked = new URLSearchParams(search).get('daily');
    return asked === null ? '' : asked === '' ? today : validDate(asked);
  }

  // The number itself when it is a standard board's, 0-65535 in plain
  // digits, else null.
  function validBoard(text) {
    if (!/^\d{1,5}$/.test(text || '')) return null;
    const n = Number(text);
    return n <= 65535 ? n : null;
  }

  if (typeof document === 'undefined') {  // under node's test runner: the rules alone
    module.exports = { validDate, dateAsked, validBoard };
    return;
  }
  const asked = new URLSearchParams(location.search).get('daily');
  const date = dateAsked(location.search, todayUtc());

  const askedBoard = new URLSearchParams(location.search).get('board');
  // A date names its own board: with both, the date's is played.
  const board = date ? null : validBoard(askedBoard);

  const button = document.getElementById('daily');
  if (button) {
    button.addEventListener('click', () => {
      const p = new URLSearchParams(location.search);
      p.set('daily', todayUtc());
      location.assign(location.pathname + '?' + p.toString().replace(/=(&|$)/g, '$1'));
    });
    button.setAttribute('aria-pressed', date ? 'true' : 'false');
  }
  const label = document.getElementById('daily-date');
  if (label) {
    label.textContent = date ? `Board of ${date}`
      : asked !== null ? `No board for "${asked}": a standard board`
      : board !== null ? `Standard board ${board}`
      : askedBoard !== null ? `No board for "${askedBoard}": a standard board` : '';
    label.hidden = label.textContent === '';
  }

  window.sqDaily = { date: () => date, board: () => board, validBoard };
})();
