// What the web tests share: a static server for the built page, Debian's
// Chromium driven by playwright-core, and reading the console picture back
// from the page's canvas.
'use strict';

const fs = require('fs');
const http = require('http');
const path = require('path');
const { execFileSync } = require('child_process');
const { chromium } = require('playwright-core');

const TYPES = {
  '.html': 'text/html; charset=utf-8', '.js': 'text/javascript', '.css': 'text/css',
  '.wasm': 'application/wasm', '.txt': 'text/plain; charset=utf-8', '.svg': 'image/svg+xml', '.png': 'image/png',
  '.webmanifest': 'application/manifest+json',
};

// Serves `dir` on 127.0.0.1 at a free port; resolves to { url, close,
// requests } (the paths asked for, in order). `extra`: more files by path
// ('/blank.html'), their text.
function serve(dir, extra = {}) {
  const requests = [];
  const server = http.createServer((req, res) => {
    const name = decodeURIComponent(new URL(req.url, 'http://x').pathname);
    requests.push(name);
    if (Object.prototype.hasOwnProperty.call(extra, name)) {
      res.writeHead(200, { 'Content-Type': TYPES[path.extname(name)] || 'application/octet-stream', 'Cache-Control': 'no-store' });
      res.end(extra[name]);
      return;
    }
    const file = path.join(dir, name === '/' ? 'index.html' : name);
    if (!file.startsWith(dir) || !fs.existsSync(file) || fs.statSync(file).isDirectory()) {
      res.writeHead(404);
      res.end();
      return;
    }
    res.writeHead(200, { 'Content-Type': TYPES[path.extname(file)] || 'application/octet-stream', 'Cache-Control': 'no-store' });
    fs.createReadStream(file).pipe(res);
  });
  return new Promise((resolve) => {
    server.listen(0, '127.0.0.1', () => {
      resolve({ url: `http://127.0.0.1:${server.address().port}/`, close: () => new Promise((r) => server.close(r)), requests });
    });
  });
}

// Debian's Chromium, or the first chromium on PATH.
function chromiumPath() {
  if (process.env.SQ_CHROMIUM) return process.env.SQ_CHROMIUM;
  if (fs.existsSync('/usr/bin/chromium')) return '/usr/bin/chromium';
  for (const name of ['chromium', 'chromium-browser']) {
    try {
      return execFileSync('sh', ['-c', `command -v ${name}`]).toString().trim();
    } catch (e) { /* try the next */ }
  }
  return null;
}

const QUIET = ['--disable-background-networking', '--disable-component-update', '--disable-sync', '--no-first-run',
  '--disable-quic', '--disable-features=Translate,MediaRouter', '--mute-audio'];

// `dropDefaults`: arguments Playwright would add that a test must not have.
// The browser keeps what it writes of its own (its crash reports, its
// settings, the sound server's cookie, caches) in a home and a TMPDIR of
// this test's, never in the player's.
async function launch(extraArgs = [], dropDefaults = []) {
  const home = scratch();
  fs.mkdirSync(path.join(home, 'tmp'));
  return chromium.launch({
    executablePath: chromiumPath(),
    // Playwright adds --no-sandbox itself when it runs as root.
    args: [...QUIET, ...extraArgs],
    ignoreDefaultArgs: dropDefaults,
    chromiumSandbox: process.getuid && process.getuid() !== 0,
    env: {
      ...process.env,
      HOME: home,
      XDG_CONFIG_HOME: path.join(home, '.config'),
      XDG_CACHE_HOME: path.join(home, '.cache'),
      XDG_DATA_HOME: path.join(home, '.local/share'),
      XDG_STATE_HOME: path.join(home, '.local/state'),
      TMPDIR: path.join(home, 'tmp'),
    },
  });
}

// The console picture as colour indices 0-15, read from the canvas at its
// scale; fails when a console pixel is not a solid k x k square of one
// palette colour (that is what pixel-exact means here). With `source`
// 'console', read from the page's own picture at one pixel a console pixel
// instead (what a smooth fit on a phone scales).
async function readPicture(page, source = 'screen') {
  const r = await page.evaluate((from) => {
    const canvas = from === 'console' ? window.sqPage.picture : document.getElementById('screen');
    const k = canvas.width / 640;
    const h = canvas.height / k;
    const data = canvas.getContext('2d').getImageData(0, 0, canvas.width, canvas.height).data;
    const palette = [0x000000, 0x0000AA, 0x00AA00, 0x00AAAA, 0xAA0000, 0xAA00AA, 0xAA5500, 0xAAAAAA,
      0x555555, 0x5555FF, 0x55FF55, 0x55FFFF, 0xFF5555, 0xFF55FF, 0xFFFF55, 0xFFFFFF];
    const index = new Map(palette.map((c, i) => [c, i]));
    const out = new Uint8Array(640 * h);
    let problem = '';
    for (let y = 0; y < h && !problem; y++) {
      for (let x = 0; x < 640; x++) {
        let colour = -1;
        for (let dy = 0; dy < k; dy++) {
          for (let dx = 0; dx < k; dx++) {
            const o = ((y * k + dy) * canvas.width + x * k + dx) * 4;
            const rgb = (data[o] << 16) | (data[o + 1] << 8) | data[o + 2];
            if (colour === -1) colour = rgb;
            else if (rgb !== colour && !problem) problem = `console pixel ${x},${y} is not one colour`;
          }
        }
        if (!index.has(colour) && !problem) problem = `console pixel ${x},${y} is ${colour.toString(16)}, not a palette colour`;
        out[y * 640 + x] = index.get(colour);
      }
    }
    // Two colour indices a character: a short string crosses to the test quickly.
    const parts = [];
    for (let i = 0; i < out.length; i += 8192) {
      const codes = [];
      for (let j = i; j < Math.min(i + 8192, out.length); j += 2) codes.push(0x100 + (out[j] << 4 | out[j + 1]));
      parts.push(String.fromCharCode.apply(null, codes));
    }
    return { k, h, problem, pixels: parts.join('') };
  }, source);
  if (r.problem) throw new Error(r.problem);
  const pixels = Buffer.alloc(640 * r.h);
  for (let i = 0; i < r.pixels.length; i++) {
    const v = r.pixels.charCodeAt(i) - 0x100;
    pixels[2 * i] = v >> 4;
    pixels[2 * i + 1] = v & 15;
  }
  return { scale: r.k, width: 640, height: r.h, pixels };
}

module.exports = { serve, launch, chromiumPath, readPicture };

// --- Comparing with the native program ---------------------------------------

const os = require('os');

// A fresh scratch directory, removed when the process ends.
function scratch() {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'sq-web-'));
  process.on('exit', () => fs.rmSync(dir, { recursive: true, force: true }));
  return dir;
}

// The native headless program's picture for a run (web_reference's modes):
// { on, off } colour-index buffers for the two blink phases.
function reference(args, cwd) {
  const out = path.join(cwd || scratch(), 'picture');
  execFileSync(process.env.SQ_WEB_REFERENCE, [...args, out], { cwd: cwd || undefined });
  return { on: fs.readFileSync(out + '.on'), off: fs.readFileSync(out + '.off') };
}

// How many pixels differ, or 0 when the picture is one of the two phases.
function differences(picture, ref) {
  let best = Infinity;
  for (const want of [ref.on, ref.off]) {
    if (want.length !== picture.pixels.length) continue;
    let n = 0;
    for (let i = 0; i < want.length; i++) if (want[i] !== picture.pixels[i]) n++;
    best = Math.min(best, n);
  }
  return best;
}

// Waits until the canvas shows the reference picture, pixel for pixel
// (`source` as readPicture's).
async function expectPicture(page, ref, what, seconds = 10, source = 'screen') {
  const until = Date.now() + seconds * 1000;
  let last = Infinity;
  for (;;) {
    const picture = await readPicture(page, source);
    last = differences(picture, ref);
    if (last === 0) return picture;
    if (Date.now() > until) throw new Error(`${what}: the canvas differs from the native picture in ${last} pixels`);
    await page.waitForTimeout(50);
  }
}

// Runs the named steps in order, printing each; the first failure ends the
// process with status 1. SQ_WEB_STEPS, when set, runs only the steps whose
// names contain it (to try one step against another build of the page).
async function steps(list) {
  for (const [name, fn] of list) {
    if (process.env.SQ_WEB_STEPS && !name.includes(process.env.SQ_WEB_STEPS)) continue;
    try {
      await fn();
      console.log(`ok - ${name}`);
    } catch (e) {
      console.log(`FAILED - ${name}: ${e && e.stack || e}`);
      process.exit(1);
    }
  }
}

// A page of the game at `url`, with its errors reported.
async function openGame(context, url) {
  const page = await context.newPage();
  const errors = [];
  page.on('pageerror', (e) => errors.push(e.stack || e.message));
  page.on('console', (m) => { if (m.type() === 'error') errors.push(m.text()); });
  page.errors = errors;
  await page.goto(url);
  await page.waitForFunction(() => window.sqPage && window.sqPage.timing.presented > 0);
  return page;
}

// The tabs' lock of the best-times file, as the page names it.
const BEST_TIMES_LOCK = 'shimmerquestling/SCORES.DAT';

// The page's stored files (IndexedDB "shimmerquestling", store "files"):
// one file's bytes, or null; and replacing them.
async function storedFile(page, name) {
  const base64 = await page.evaluate(async (file) => {
    const db = await new Promise((resolve, reject) => {
      const r = indexedDB.open('shimmerquestling');
      r.onupgradeneeded = () => { if (!r.result.objectStoreNames.contains('files')) r.result.createObjectStore('files'); };
      r.onsuccess = () => resolve(r.result);
      r.onerror = () => reject(r.error);
    });
    const value = await new Promise((resolve, reject) => {
      const r = db.transaction('files').objectStore('files').get(file);
      r.onsuccess = () => resolve(r.result);
      r.onerror = () => reject(r.error);
    });
    db.close();
    if (value === undefined) return null;
    let s = '';
    for (const b of new Uint8Array(value)) s += String.fromCharCode(b);
    return btoa(s);
  }, name);
  return base64 === null ? null : Buffer.from(base64, 'base64');
}

async function storeFile(page, name, bytes) {
  await page.evaluate(async ([file, base64]) => {
    const db = await new Promise((resolve, reject) => {
      const r = indexedDB.open('shimmerquestling');
      r.onupgradeneeded = () => { if (!r.result.objectStoreNames.contains('files')) r.result.createObjectStore('files'); };
      r.onsuccess = () => resolve(r.result);
      r.onerror = () => reject(r.error);
    });
    await new Promise((resolve, reject) => {
      const t = db.transaction('files', 'readwrite');
      t.objectStore('files').put(Uint8Array.from(atob(base64), (c) => c.charCodeAt(0)), file);
      t.oncomplete = resolve;
      t.onerror = () => reject(t.error);
    });
    db.close();
  }, [name, bytes.toString('base64')]);
}

// SCORES.DAT as the console writes it: each time as " N " and CR LF.
function bestTimesFile(times) {
  return Buffer.from(times.map((t) => ` ${t} \r\n`).join(''), 'latin1');
}

// The page's elements and text, without the canvas's size (which follows the screen).
// Evaluated in the page.
// The screen's text for a screen reader (#reader) follows what is typed by
// design: of it only the elements count, which must stay rows of text (LI).
const pageShape = () => {
  const reader = document.getElementById('reader');
  const outside = (e) => !reader || !reader.contains(e) || (e.tagName !== 'LI' && e.parentElement !== reader);
  const text = (n) => (n === reader ? '' : n.nodeType === 3 ? n.textContent : [...n.childNodes].map(text).join(''));
  return [...document.querySelectorAll('*')].filter(outside).map((e) => e.tagName + '#' + e.id).join(' ') + text(document.body);
};

// The time of day stands still where a test puts it (window.fixedTime), so
// that the board, which the clock seeds, is one the route finder can clear.
// Only Date is touched: the page's own timing runs on.
async function fixTime(context) {
  return context.addInitScript(() => {
    const RealDate = Date;
    window.fixedTime = null;
    window.Date = class extends RealDate {
      constructor(...args) {
        if (args.length === 0 && window.fixedTime !== null) super(window.fixedTime);
        else super(...args);
      }
      static now() { return window.fixedTime !== null ? window.fixedTime : RealDate.now(); }
    };
  });
}

module.exports.fixTime = fixTime;
module.exports.pageShape = pageShape;
module.exports.scratch = scratch;
module.exports.reference = reference;
module.exports.differences = differences;
module.exports.expectPicture = expectPicture;
module.exports.steps = steps;
module.exports.openGame = openGame;
module.exports.bestTimesFile = bestTimesFile;
module.exports.BEST_TIMES_LOCK = BEST_TIMES_LOCK;
module.exports.storedFile = storedFile;
module.exports.storeFile = storeFile;

// --- The page served by the hall ------------------------------------------------

const { spawn } = require('child_process');

// The service on a free port, as nobody when the test runs as root;
// `extra`: more of its options. The page is served from a copy in the
// test's own scratch folder: once the service has become nobody it could
// not read a page inside a clone kept in a folder only its owner may enter.
function startHall(dataDir, extra = []) {
  let page = process.env.SQ_WEB_PAGE;
  if (process.getuid() === 0) {
    page = path.join(dataDir, 'page');
    fs.cpSync(process.env.SQ_WEB_PAGE, page, { recursive: true });
    fs.chmodSync(dataDir, 0o755);
  }
  const args = ['--port', '0', '--web', page, '--data-dir', dataDir, ...extra];
  if (process.env.SQ_HALL_KIND === 'postgresql') args.push('--database', process.env.SQ_TEST_POSTGRES);
  if (process.getuid() === 0) {
    args.push('--user', 'nobody');
    const [uid, gid] = ['-u', '-g'].map((o) => Number(execFileSync('id', [o, 'nobody']).toString()));
    fs.chownSync(dataDir, uid, gid);
  }
  const hall = spawn(process.env.SQ_HALL_PROGRAM, args, { stdio: ['ignore', 'ignore', 'pipe'] });
  // A test that fails ends its process at once: the hall goes with it.
  process.on('exit', () => hall.kill('SIGTERM'));
  return new Promise((resolve, reject) => {
    let said = '';
    hall.stderr.on('data', (d) => {
      said += d;
      const m = /serving (http:\/\/[0-9.]+:\d+\/)/.exec(said);
      if (m) resolve({ url: m[1], stop: () => hall.kill('SIGTERM') });
    });
    hall.on('exit', (code) => reject(new Error(`the hall ended (${code}): ${said}`)));
  });
}

// Title, menu, a whole board and its two prompts; a board with a crystal no
// path reaches is given up for a new game (the board comes from the clock).
// With `tap`, the moves and the prompts' Enter are taps on the page's keypad
// (a phone's), the board read from the page's own picture.
async function finishGame(context, url, { tap = false } = {}) {
  const { playBoard } = require('./route_finder');
  const KEYPAD = { 8: 'up', 4: 'left', 6: 'right', 2: 'down', Enter: 'enter' };
  for (let attempt = 1; ; attempt++) {
    const page = await openGame(context, url);
    const press = (key) => (tap ? page.tap(`#keypad .${KEYPAD[key]}`) : page.keyboard.press(key));
    await page.keyboard.press('x');
    await page.waitForTimeout(300);
    await page.keyboard.press('p');
    await page.waitForFunction(() => window.sqPage.rows() === 480);
    try {
      // Keys at a person's pace, 150-400 ms apart: a run at a machine's pace
      // would rank on the machine boards, and a busy machine can bunch keys
      // sent one a picture.
      await playBoard(page, {}, 200, () => 150 + Math.random() * 250, tap ? press : null);
    } catch (e) {
      if (attempt === 4 || !/cannot be reached/.test(e.message)) throw e;
      await page.close();
      continue;
    }
    await endGame(page, press);
    return page;
  }
}

// A cleared board's two prompts, and the program's end; `press` presses a
// key (the keyboard's unless given).
async function endGame(page, press = (key) => page.keyboard.press(key)) {
  await page.waitForTimeout(300);
  await press('Enter');  // "It took you ..."
  await page.waitForTimeout(600);
  await press('Enter');  // the best-times list's closing prompt
  await page.waitForFunction(() => window.sqPage.finished(), null, { timeout: 5000 });
}

// How many finished runs the page keeps (IndexedDB, store "runs").
const keptCount = (page) => page.evaluate(() => new Promise((resolve, reject) => {
  const r = indexedDB.open('shimmerquestling');
  r.onsuccess = () => {
    const db = r.result;
    if (!db.objectStoreNames.contains('runs')) return resolve(0);
    const c = db.transaction('runs').objectStore('runs').count();
    c.onsuccess = () => { db.close(); resolve(c.result); };
    c.onerror = () => reject(c.error);
  };
  r.onerror = () => reject(r.error);
}));


module.exports.startHall = startHall;
module.exports.finishGame = finishGame;
module.exports.endGame = endGame;
module.exports.keptCount = keptCount;
