// What the page costs the whole browser while it waits: every Chromium
// process's CPU time and every thread's wake-ups (context switches), over a
// few seconds at the title, the menu and the board, beside a blank page of
// the same origin in the same browser set-up. Rows of bench/run's table.
// Usage: SQ_WEB_PAGE=DIR node bench/web_idle.js [SECONDS]
'use strict';
const fs = require('fs');
const { serve, launch, openGame } = require('../tests/web/support');

const seconds = Number(process.argv[2] || 10);
const tick = 100;  // USER_HZ: /proc/PID/stat counts CPU time in these

// The CPU seconds and context switches so far of every process under this one.
function browserTotals() {
  const parents = new Map();
  for (const pid of fs.readdirSync('/proc').filter((d) => /^\d+$/.test(d))) {
    try {
      const stat = fs.readFileSync(`/proc/${pid}/stat`, 'utf8');
      const fields = stat.slice(stat.lastIndexOf(')') + 2).split(' ');
      parents.set(pid, { ppid: fields[1], cpu: (Number(fields[11]) + Number(fields[12])) / tick });
    } catch (e) { /* gone meanwhile */ }
  }
  const mine = (pid) => { for (let p = parents.get(pid) && parents.get(pid).ppid; p && p !== '1'; p = parents.get(p) && parents.get(p).ppid) if (p === String(process.pid)) return true; return false; };
  let cpu = 0, switches = 0;
  for (const [pid, p] of parents) {
    if (!mine(pid)) continue;
    cpu += p.cpu;
    try {
      for (const tid of fs.readdirSync(`/proc/${pid}/task`)) {
        const status = fs.readFileSync(`/proc/${pid}/task/${tid}/status`, 'utf8');
        for (const m of status.matchAll(/^(?:non)?voluntary_ctxt_switches:\s+(\d+)/gm)) switches += Number(m[1]);
      }
    } catch (e) { /* gone meanwhile */ }
  }
  return { cpu, switches };
}

async function measure() {
  const before = browserTotals();
  const t0 = Date.now();
  await new Promise((r) => setTimeout(r, seconds * 1000));
  const after = browserTotals();
  const wall = (Date.now() - t0) / 1000;
  return { cpu: (after.cpu - before.cpu) / wall * 100, wakeups: (after.switches - before.switches) / wall };
}

// One fresh browser for each screen, so nothing of one run stays in the next.
async function cost(server, reach) {
  const browser = await launch();
  const context = await browser.newContext({ viewport: { width: 1280, height: 900 } });
  const page = await reach(context);
  const m = await measure();
  await page.close();
  await browser.close();
  return m;
}

const row = (what, m, blank) => console.log(`| whole browser, ${what} (${seconds} s) | web | ${m.cpu.toFixed(2)} % CPU, ${m.wakeups.toFixed(0)} wake-ups/s | ` +
  `${blank ? `blank page: ${blank.cpu.toFixed(2)} %, ${blank.wakeups.toFixed(0)}/s` : ''} | ${blank ? '< 2x the blank page' : ''} | ` +
  `${blank ? (m.cpu < 2 * Math.max(blank.cpu, 0.1) && m.wakeups < 2 * blank.wakeups ? 'yes' : 'NO') : ''} |`);

(async () => {
  const server = await serve(process.env.SQ_WEB_PAGE, { '/blank.html': '<!DOCTYPE html><title>blank</title><p>blank</p>' });
  const blank = await cost(server, async (context) => {
    const page = await context.newPage();
    await page.goto(server.url + 'blank.html');
    await page.click('p');  // as the game's pages get a key
    await page.waitForTimeout(3500);
    return page;
  });
  row('a blank page of the same origin', blank, null);
  row('at the title', await cost(server, async (context) => {
    const page = await openGame(context, server.url);
    await page.waitForTimeout(6000);  // past the jingle and the audio's rest
    return page;
  }), blank);
  row('at the menu', await cost(server, async (context) => {
    const page = await openGame(context, server.url);
    await page.keyboard.press('x');
    await page.waitForTimeout(6000);  // past the jingle and the audio's rest
    return page;
  }), blank);
  row('on the board, the person standing', await cost(server, async (context) => {
    const page = await openGame(context, server.url);
    await page.keyboard.press('x');
    await page.waitForTimeout(300);
    await page.keyboard.press('p');
    await page.waitForTimeout(6000);
    return page;
  }), blank);
  await server.close();
})().catch((e) => { console.error(e); process.exit(1); });
