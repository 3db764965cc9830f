// The web page's figures, as rows of bench/run's table: the page's weight
// gzipped, cold load to the title on the canvas, the renderer's CPU while
// the menu waits (from /proc), and key to person visible on the canvas (the
// page's own requestAnimationFrame time after the picture with the move).
// Usage: SQ_WEB_PAGE=DIR node bench/web_bench.js [IDLE_SECONDS] [KEYS] [LOADS]
'use strict';
const fs = require('fs');
const path = require('path');
const zlib = require('zlib');
const { serve, launch, readPicture, openGame } = require('../tests/web/support');

const page_dir = process.env.SQ_WEB_PAGE;
const idleSeconds = Number(process.argv[2] || 15);
const keyCount = Number(process.argv[3] || 300);
const loads = Number(process.argv[4] || 7);
// Everything the page fetches: what its service worker keeps (the font's
// licence and the icons included), and the worker itself.
const LOADED = (() => {
  const worker = fs.readFileSync(path.join(page_dir, 'offline.js'), 'utf8');
  // The page's scripts as the build joined them (SCRIPTS), and the rest (PAGE).
  const names = (array) => {
    const m = new RegExp(`const ${array} = \\[([^\\]]*)\\]`).exec(worker);
    return ((m && m[1].match(/'([^']+)'/g)) || []).map((q) => q.slice(1, -1));
  };
  const list = [...names('SCRIPTS'), ...names('PAGE')];
  return [...new Set([...list.map((f) => (f === './' ? 'index.html' : f)), 'offline.js'])];
})();
const tick = 100;  // USER_HZ: /proc/PID/stat counts CPU time in these

const median = (xs) => { const s = [...xs].sort((a, b) => a - b); return s[Math.floor(s.length / 2)]; };
const percentile = (xs, p) => { const s = [...xs].sort((a, b) => a - b); return s[Math.min(s.length - 1, Math.ceil(p / 100 * s.length) - 1)]; };
const row = (figure, value, unit, target) =>
  console.log(`| ${figure} | web | ${value} ${unit} | | < ${target} ${unit} | ${Number(value) < target ? 'yes' : 'NO'} |`);

// The CPU seconds so far of the renderer processes under this one.
function rendererCpu() {
  const parents = new Map();
  const renderers = [];
  for (const pid of fs.readdirSync('/proc').filter((d) => /^\d+$/.test(d))) {
    try {
      const stat = fs.readFileSync(`/proc/${pid}/stat`, 'utf8');
      const fields = stat.slice(stat.lastIndexOf(')') + 2).split(' ');
      parents.set(pid, { ppid: fields[1], cpu: (Number(fields[11]) + Number(fields[12])) / tick });
      if (fs.readFileSync(`/proc/${pid}/cmdline`, 'utf8').includes('--type=renderer')) renderers.push(pid);
    } catch (e) { /* gone meanwhile */ }
  }
  const mine = (pid) => { for (let p = pid; p && p !== '1'; p = parents.get(p) && parents.get(p).ppid) if (p === String(process.pid)) return true; return false; };
  return new Map(renderers.filter(mine).map((pid) => [pid, parents.get(pid).cpu]));
}

(async () => {
  const weight = LOADED.filter((f) => fs.existsSync(path.join(page_dir, f))).reduce((sum, f) => sum + zlib.gzipSync(fs.readFileSync(path.join(page_dir, f)), { level: 9 }).length, 0);
  row('page weight, gzipped (all it loads)', (weight / 1024).toFixed(1), 'KB', 130);

  const server = await serve(page_dir);
  const browser = await launch();

  // Cold loads: a fresh context each time, nothing cached.
  const times = [];
  for (let i = 0; i < loads; i++) {
    const context = await browser.newContext();
    const page = await openGame(context, server.url);
    times.push(await page.evaluate(() => window.sqPage.timing.firstPictureAt));
    await context.close();
  }
  row(`cold load to the title on the canvas (median of ${loads})`, median(times).toFixed(1), 'ms', 500);

  // The menu waiting: the one renderer that shows the page.
  const context = await browser.newContext({ viewport: { width: 1280, height: 900 } });
  const page = await openGame(context, server.url);
  await page.keyboard.press('x');
  await page.waitForTimeout(3500);  // past the jingle, at the menu
  const before = rendererCpu();
  const t0 = Date.now();
  await new Promise((r) => setTimeout(r, idleSeconds * 1000));
  const after = rendererCpu();
  const wall = (Date.now() - t0) / 1000;
  let busiest = 0;
  for (const [pid, cpu] of after) busiest = Math.max(busiest, (cpu - (before.get(pid) || 0)) / wall * 100);
  row(`renderer CPU while the menu waits (${idleSeconds} s)`, busiest.toFixed(2), '%', 1);

  // Key to person: back and forth between two open cells of a board.
  await page.keyboard.press('p');
  await page.waitForFunction(() => document.getElementById('screen').height / window.sqPage.scale() === 480);
  await page.waitForTimeout(300);
  const picture = await readPicture(page);
  const px = (r, c, x, y) => picture.pixels[(16 * (r - 1) + y) * 640 + 8 * (c - 1) + x];
  const open = (r, c) => r >= 1 && r <= 29 && c >= 1 && c <= 79 && px(r, c, 6, 10) === 0 && px(r, c, 4, 10) === 0;
  const pairs = [['6', '4', 12, 41], ['4', '6', 12, 39], ['2', '8', 13, 40], ['8', '2', 11, 40]];
  const pair = pairs.find(([, , r, c]) => open(r, c));
  if (!pair) throw new Error('the person is walled in');
  await page.evaluate(() => { window.sqPage.timing.latencies.length = 0; });
  for (let i = 0; i < keyCount; i++) {
    const n = await page.evaluate(() => window.sqPage.timing.latencies.length);
    await page.keyboard.press(pair[i % 2]);
    await page.waitForFunction((k) => window.sqPage.timing.latencies.length > k, n, { timeout: 2000 });
  }
  const latencies = await page.evaluate(() => window.sqPage.timing.latencies);
  row(`key to person visible, p50 (${latencies.length} moves)`, percentile(latencies, 50).toFixed(2), 'ms', 16.7);
  row('key to person visible, p99', percentile(latencies, 99).toFixed(2), 'ms', 16.7);

  await browser.close();
  await server.close();
})().catch((e) => { console.error(e); process.exit(1); });
