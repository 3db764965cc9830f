// Cold loads of builds of the page side by side: each folder served at once,
// and loaded in turn (a fresh browser context each time, nothing cached), so
// that a busy machine weighs on every build alike. For each: the median and
// the fastest time from navigation start to the title on the canvas.
// Usage: node bench/web_cold_load.js PAGE_DIR... [LOADS]   (LOADS: each, 40 unless given)
'use strict';
const { serve, launch, openGame } = require('../tests/web/support');

const args = process.argv.slice(2);
const loads = /^\d+$/.test(args[args.length - 1] || '') ? Number(args.pop()) : 40;
const median = (xs) => { const s = [...xs].sort((a, b) => a - b); return s[Math.floor(s.length / 2)]; };

(async () => {
  if (!args.length) throw new Error('usage: node bench/web_cold_load.js PAGE_DIR... [LOADS]');
  const servers = await Promise.all(args.map((dir) => serve(dir)));
  const browser = await launch();
  const times = args.map(() => []);
  for (let i = 0; i < loads; i++) {
    for (let j = 0; j < args.length; j++) {
      const context = await browser.newContext();
      const page = await openGame(context, servers[j].url);
      times[j].push(await page.evaluate(() => window.sqPage.timing.firstPictureAt));
      await context.close();
    }
  }
  args.forEach((dir, j) => console.log(`${dir}: median ${median(times[j]).toFixed(1)} ms, fastest ${Math.min(...times[j]).toFixed(1)} ms (${loads} loads)`));
  await browser.close();
  for (const s of servers) await s.close();
})().catch((e) => { console.error(e); process.exit(1); });
