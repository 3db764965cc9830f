// The page's sound: the title's jingle as the page's audio player outputs it
// has the native program's five tones, each its frequency and length; the
// mute button silences it; while the browser keeps audio suspended (no key
// or touch yet) the title's wait still ends when the jingle would have; and
// an audio player that never loads holds the title up 2 s at most.
'use strict';
const path = require('path');
const { execFileSync } = require('child_process');
const { serve, launch, steps, openGame } = require('./support');

const STANDARD = path.join(__dirname, '../replays/standard.sqr');

// The native program's tones for the title: [{ hz, seconds }], rests included.
function nativeTones() {
  return execFileSync(process.env.SQ_WEB_REFERENCE, ['sounds']).toString().trim().split('\n')
    .map((l) => l.split(' ').map(Number)).map(([hz, seconds]) => ({ hz, seconds }));
}

// The tapped output as one signal, block by block in the audio clock's order.
function signal(blocks) {
  blocks.sort((a, b) => a.frame - b.frame);
  const first = blocks[0].frame;
  const end = blocks[blocks.length - 1].frame + blocks[blocks.length - 1].samples.length;
  const out = new Float32Array(end - first);
  for (const b of blocks) out.set(b.samples, b.frame - first);
  return out;
}

// The sounding stretches of a signal: where it is not silent, split at
// silences longer than `gap` seconds; each with its length and frequency
// (from its zero crossings).
function tonesOf(samples, rate, gap = 0.005) {
  const tones = [];
  let start = -1, lastLoud = -1;
  const close = () => {
    const n = lastLoud - start + 1;
    let crossings = 0;
    for (let i = start + 1; i <= lastLoud; i++) if ((samples[i - 1] < 0) !== (samples[i] < 0)) crossings++;
    tones.push({ seconds: n / rate, hz: crossings / 2 / (n / rate) });
  };
  for (let i = 0; i < samples.length; i++) {
    if (Math.abs(samples[i]) < 1e-4) continue;
    if (start >= 0 && i - lastLoud > gap * rate) { close(); start = -1; }
    if (start < 0) start = i;
    lastLoud = i;
  }
  if (start >= 0) close();
  return tones;
}

// The page clock (ms) when the menu is first seen: its first row has text,
// the title's is blank. Waits at most `seconds`.
async function menuShownAt(page, seconds) {
  return (await page.waitForFunction(() => {
    const c = document.getElementById('screen');
    const row = c.getContext('2d').getImageData(0, 0, c.width, c.width / 40).data;
    for (let i = 0; i < row.length; i += 4) if (row[i] | row[i + 1] | row[i + 2]) return performance.now();
    return false;
  }, null, { polling: 'raf', timeout: seconds * 1000 })).jsonValue();
}

(async () => {
  const server = await serve(process.env.SQ_WEB_PAGE);
  const want = nativeTones();
  const sounding = want.filter((t) => t.hz > 0);
  const jingle = want.reduce((s, t) => s + t.seconds, 0);
  await steps([
    ['the jingle\'s five tones, each its frequency and length', async () => {
      if (sounding.length !== 5) throw new Error(`the native title has ${sounding.length} tones`);
      const browser = await launch(['--autoplay-policy=no-user-gesture-required']);
      const context = await browser.newContext();
      await context.addInitScript(() => { window.sqAudioTap = []; });
      const page = await openGame(context, server.url);
      await page.waitForTimeout((jingle + 0.5) * 1000);
      const { blocks, rate } = await page.evaluate(() => ({
        blocks: window.sqPage.audio.tap.map((b) => ({ frame: b.frame, samples: Array.from(b.samples) })),
        rate: window.sqPage.audio.context.sampleRate,
      }));
      await browser.close();
      if (!blocks.length) throw new Error('the audio player played nothing');
      const got = tonesOf(signal(blocks), rate);
      const say = (ts) => ts.map((t) => `${t.hz.toFixed(1)} Hz ${(t.seconds * 1000).toFixed(1)} ms`).join(', ');
      if (got.length !== sounding.length) throw new Error(`heard ${got.length} tones (${say(got)}), want ${say(sounding)}`);
      got.forEach((t, i) => {
        const w = sounding[i];
        // The edges are ramped over a few samples, and a square wave's
        // crossings come in whole half-periods.
        if (Math.abs(t.hz - w.hz) > w.hz * 0.01 + 1) throw new Error(`tone ${i + 1}: ${t.hz.toFixed(1)} Hz, want ${w.hz}`);
        if (Math.abs(t.seconds - w.seconds) > 0.003 + 1 / w.hz) throw new Error(`tone ${i + 1}: ${(t.seconds * 1000).toFixed(1)} ms, want ${(w.seconds * 1000).toFixed(1)}`);
      });
    }],
    ['every crystal\'s tone of a game plays whole, from its first sample', async () => {
      // The standard replay watched with the page's audio tapped: each crystal
      // taken sounds 800 Hz for one tick of the PC's timer. A tone handed to
      // the player a sliver at a time has silence in it, and splits here into
      // shorter tones.
      const browser = await launch(['--autoplay-policy=no-user-gesture-required']);
      const context = await browser.newContext();
      await context.addInitScript(() => { window.sqAudioTap = []; });
      const page = await openGame(context, server.url);
      await page.setInputFiles('#replay-file', STANDARD);
      await page.waitForFunction(() => window.sqPage && window.sqPage.watching() !== null);
      await page.waitForFunction(() => window.sqPage.finished(), null, { timeout: 30000 });
      await page.waitForTimeout(300);
      const { blocks, rate } = await page.evaluate(() => ({
        blocks: window.sqPage.audio.tap.map((b) => ({ frame: b.frame, samples: Array.from(b.samples) })),
        rate: window.sqPage.audio.context.sampleRate,
      }));
      await browser.close();
      // Every sounding stretch but the jingle's tones: slivers of a broken tone count.
      const jingle = nativeTones().map((t) => t.hz).filter((hz) => hz > 0 && hz !== 800);
      const heard = tonesOf(signal(blocks), rate).filter((t) => !jingle.some((hz) => Math.abs(t.hz - hz) < hz * 0.01 + 1 && t.seconds > 0.03));
      const tick = 65536 / 1193182;
      const say = (ts) => ts.map((t) => `${t.hz.toFixed(0)} Hz ${(t.seconds * 1000).toFixed(1)} ms`).join(', ');
      // The replay takes 20 crystals, some of them one key after another:
      // the console plays a tone queued behind another right after it, so a
      // stretch can hold a few tones, each whole; a tone handed over in
      // slivers leaves stretches that are no whole number of tones.
      let counted = 0;
      for (const t of heard) {
        const n = Math.max(1, Math.round(t.seconds / tick));
        const whole = t.seconds >= n * tick - 0.003 && t.seconds <= n * tick + (n - 1) * 0.005 + 0.003 + 1 / 800;
        // A square wave's crossings come in whole half-periods: the frequency read is within one period over the tone.
        const pitch = Math.abs(t.hz - 800) <= (n === 1 ? 8 + 1 / t.seconds : 60);
        if (!whole || !pitch) throw new Error(`a stretch of ${say([t])} is not whole tones of 800 Hz, ${(tick * 1000).toFixed(1)} ms: ${say(heard)}`);
        counted += n;
      }
      if (counted !== 20) throw new Error(`${counted} tones for the 20 crystals: ${say(heard)}`);
    }],
    ['the mute button silences the page', async () => {
      const browser = await launch(['--autoplay-policy=no-user-gesture-required']);
      const context = await browser.newContext();
      await context.addInitScript(() => { window.sqAudioTap = []; });
      const page = await openGame(context, server.url);
      await page.waitForTimeout(300);
      await page.click('#mute');
      const at = await page.evaluate(() => window.sqPage.audio.context.currentTime);
      await page.waitForTimeout(1000);
      const { blocks, rate } = await page.evaluate(() => ({
        blocks: window.sqPage.audio.tap.map((b) => ({ frame: b.frame, samples: Array.from(b.samples) })),
        rate: window.sqPage.audio.context.sampleRate,
      }));
      await browser.close();
      // Anything already on its way to the output is flushed with the click.
      const before = blocks.filter((b) => b.frame / rate < at - 0.05);
      const after = blocks.filter((b) => b.frame / rate > at + 0.05);
      if (!before.some((b) => b.samples.some((x) => x !== 0))) throw new Error('nothing sounded before the click');
      if (after.some((b) => b.samples.some((x) => x !== 0))) throw new Error('the page still sounded after Mute');
    }],
    ['the title\'s wait ends on time while audio is suspended', async () => {
      // Headless Chromium lets every page play, so the audio is suspended
      // here as a browser does it for a page the player has not touched yet.
      const browser = await launch();
      const context = await browser.newContext();
      const page = await openGame(context, server.url);
      const started = await page.evaluate(async () => {
        const c = window.sqPage.audio.context;
        window.dispatchEvent(new KeyboardEvent('keydown', { key: 'x', code: 'KeyX', bubbles: true }));
        // The key starts the page's audio; the test suspends it only once it
        // runs, so that the page's own start (slow on a busy machine) cannot
        // come after the suspension and undo it.
        if (c.state !== 'running') await new Promise((running) => c.addEventListener('statechange', () => { if (c.state === 'running') running(); }));
        await window.sqPage.audio.context.suspend();
        return window.sqPage.timing.firstPictureAt;
      });
      const menuAt = await menuShownAt(page, jingle + 2);
      const state = await page.evaluate(() => window.sqPage.audio.context.state);
      await browser.close();
      if (state !== 'suspended') throw new Error(`the audio was ${state}, not suspended`);
      const took = (menuAt - started) / 1000;
      if (took < jingle - 0.1 || took > jingle + 0.5) throw new Error(`the menu came ${took.toFixed(2)} s after the title; the jingle lasts ${jingle.toFixed(2)} s`);
    }],
    ['a player that never loads holds the title\'s sound 2 s at most', async () => {
      // The program holds its sound for the audio player while it loads; a
      // load that hangs must not keep the title, which waits for its jingle
      // (and then for the key pressed meanwhile), on the screen for good.
      const browser = await launch(['--autoplay-policy=no-user-gesture-required']);
      const context = await browser.newContext();
      await context.addInitScript(() => { AudioWorklet.prototype.addModule = () => new Promise(() => {}); });
      const page = await openGame(context, server.url);
      const started = await page.evaluate(() => {
        window.dispatchEvent(new KeyboardEvent('keydown', { key: 'x', code: 'KeyX', bubbles: true }));
        return window.sqPage.timing.firstPictureAt;
      });
      const menuAt = await menuShownAt(page, jingle + 2 + 2);
      const loading = await page.evaluate(() => window.sqPage.audio.loading !== null && window.sqPage.audio.node === null);
      await browser.close();
      if (!loading) throw new Error('the audio player loaded: the test could not hold it back');
      const took = (menuAt - started) / 1000;
      if (took > jingle + 2 + 0.5) throw new Error(`the menu came ${took.toFixed(2)} s after the title; the jingle lasts ${jingle.toFixed(2)} s, held 2 s at most`);
    }],
  ]);
  await server.close();
})();
