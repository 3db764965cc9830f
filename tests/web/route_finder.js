// A player that reads the board from the canvas, as the game reads its own
// pixels, and steers the person to the nearest crystal it can reach, one
// key at a time, until the board is cleared away.
'use strict';
const { readPicture } = require('./support');

const WALL = 2, CRYSTAL = 14, PERSON = 7;
const ROWS = 29, COLUMNS = 79;
const DIRS = [[-1, 0, '8'], [1, 0, '2'], [0, -1, '4'], [0, 1, '6']];

// The key of the first step towards the nearest crystal; null when the
// person is not on the picture (it is redrawn on the next pass), '' when no
// crystal can be reached.
function nextKey(picture) {
  const px = (r, c, x, y) => picture.pixels[(16 * (r - 1) + y) * 640 + 8 * (c - 1) + x];
  const wall = (r, c) => px(r, c, 6, 10) === WALL;
  const crystal = (r, c) => px(r, c, 4, 10) === CRYSTAL && px(r, c, 4, 6) === CRYSTAL;
  let start = null;
  for (let r = 1; r <= ROWS && !start; r++) for (let c = 1; c <= COLUMNS; c++) if (px(r, c, 1, 3) === PERSON) { start = [r, c]; break; }
  if (!start) return null;
  const first = new Map([[start.join(), -1]]);
  const todo = [start];
  while (todo.length) {
    const [r, c] = todo.shift();
    if (crystal(r, c)) return DIRS[first.get(`${r},${c}`)][2];
    DIRS.forEach(([dr, dc], d) => {
      const nr = r + dr, nc = c + dc;
      if (nr < 1 || nr > ROWS || nc < 1 || nc > COLUMNS || first.has(`${nr},${nc}`) || wall(nr, nc)) return;
      const f = first.get(`${r},${c}`);
      first.set(`${nr},${nc}`, f === -1 ? d : f);
      todo.push([nr, nc]);
    });
  }
  return '';
}

const presented = (page) => page.evaluate(() => window.sqPage.timing.presented);

// Plays the board on the page; resolves to the number of steps once the
// board is gone. `keys` names the key pressed for each digit (the arrows,
// say, when the page's arrows option is on); each key comes at least `gapMs`
// after the one before, as a person's would (a function: drawn anew for each key). `press`, when given, presses
// a digit's key instead of the keyboard (a tap on the page's keypad), and
// the board is read from the page's own picture (a phone's is fitted smoothly).
async function playBoard(page, keys = {}, deadlineSeconds = 60, gapMs = 0, press = null) {
  const until = Date.now() + deadlineSeconds * 1000;
  let steps = 0;
  for (;;) {
    if (Date.now() > until) throw new Error(`the board was not cleared in ${deadlineSeconds} s (${steps} steps)`);
    const before = await presented(page);
    const picture = await readPicture(page, press ? 'console' : 'screen');
    // The game's end clears the board (and writes its time on the same screen).
    if (!picture.pixels.subarray(0, 640 * 16 * ROWS).includes(WALL)) return steps;
    const key = nextKey(picture);
    if (key === '') throw new Error(`a crystal on this board cannot be reached (after ${steps} steps)`);
    if (key === null) {
      await page.waitForFunction((n) => window.sqPage.timing.presented > n, before, { timeout: 2000 }).catch(() => {});
      continue;
    }
    const gap = typeof gapMs === 'function' ? gapMs() : gapMs;
    if (gap) await page.waitForTimeout(gap);
    if (press) await press(key);
    else await page.keyboard.press(keys[key] || key);
    steps++;
    await page.waitForFunction((n) => window.sqPage.timing.presented > n, before, { timeout: 2000 }).catch(() => {});
  }
}

module.exports = { playBoard, nextKey };
