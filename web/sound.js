// The program's sound through WebAudio: an audio worklet fed as the program
// plays, resting while nothing sounds; mute.
'use strict';

// --- Sound ------------------------------------------------------------------

// tap: set to an array before the page loads (tests do), it collects what the player played.
// loading: when the audio player began loading (performance.now(), ms), or null once it is
// there or failed; the program holds its sound meanwhile.
const audio = { context: null, node: null, loading: null, muted: false, resting: false, waking: false, restTimer: 0, nextAt: 0, tap: null };

// The longest the program's sound is held for a player still loading, in
// seconds. The file is small and from the page's own server (or the offline
// copy), so it is there in a blink; a load that hangs must not keep the
// title, whose wait ends with its jingle, on the screen for good: after this
// the program plays on without sound until the player is there.
const LONGEST_HOLD = 2;

// Whether what the program plays is heard (or, without audio, dropped) at
// `now` (performance.now(), ms). The program starts first and may sound
// before the player is loaded: it holds its sound queue until then, rather
// than have the start of a tone lost or played late.
function playerReady(a, now) {
  return a.loading === null || now - a.loading > LONGEST_HOLD * 1000;
}

// Where samples the program plays go: 'player' (the loaded audio worklet),
// 'buffers' (one audio buffer after another, where the browser has no audio
// worklet) or 'none': no audio, muted, not yet started by the player's first
// key or touch (the browser keeps it suspended), or a player that failed to
// load or has not loaded yet.
function whereSamplesGo(a) {
  const c = a.context;
  if (!c || a.muted) return 'none';
  if (c.state !== 'running' && !a.resting && !a.waking) return 'none';
  if (a.node) return 'player';
  return c.audioWorklet ? 'none' : 'buffers';
}

// When a buffer of the fallback starts on the audio clock: right after the
// one before, or a little after `now` (a buffer scheduled in the past would
// be cut) when that has played out.
function bufferStart(nextAt, now) {
  return Math.max(nextAt, now + 0.02);
}

// Loads the audio player (an audio worklet), after the program's own
// download has started: the program is the larger and is needed first.
function loadPlayer() {
  if (!audio.context || !audio.context.audioWorklet) return;
  audio.loading = performance.now();
  audio.context.audioWorklet.addModule('audio-worklet.js').then(() => {
    audio.node = new AudioWorkletNode(audio.context, 'queue-player', { outputChannelCount: [1] });
    audio.node.connect(audio.context.destination);
    if (audio.tap) {
      audio.node.port.onmessage = (m) => audio.tap.push(m.data);
      audio.node.port.postMessage('tap');
    }
    audio.loading = null;
  }).catch(() => { audio.loading = null; });
}

// With nothing to play for a while, the audio rests (suspended): a running
// audio graph costs the page CPU all the time. The next sound wakes it, but
// the browser takes its time to bring the audio back, which delays that
// sound (and can run it into the next): so the audio rests only once no
// sound has come for a few seconds, which a game with crystals to take
// seldom has, and an idle menu always.
const REST_AFTER = 3000;  // ms

function rest() {
  if (audio.context.state !== 'running') return;
  audio.resting = true;
  // A sound that came while the audio was being suspended wakes it again.
  audio.context.suspend().then(() => { if (!audio.resting) wakeAudio(); }).catch(() => {});
}

// Ends the rest. Until the browser has it running again, what the program
// plays waits in the player.
function wakeAudio() {
  audio.resting = false;
  audio.waking = true;
  const done = () => { audio.waking = false; };
  audio.context.resume().then(done, done);
}

// Browsers start audio only after the player's first key or touch.
function startAudio() {
  const c = audio.context;
  if (!c || c.state !== 'suspended' || audio.resting) return;
  c.resume().then(() => {
    clearTimeout(audio.restTimer);
    audio.restTimer = setTimeout(rest, REST_AFTER);
  }).catch(() => {});
}

// Hands the program's samples on, to play after those before.
function playSamples(samples) {
  const where = whereSamplesGo(audio);
  if (where === 'none') return;
  if (audio.resting) wakeAudio();
  clearTimeout(audio.restTimer);
  audio.restTimer = setTimeout(rest, REST_AFTER);
  const c = audio.context;
  if (where === 'player') {
    const copy = new Float32Array(samples);
    audio.node.port.postMessage(copy, [copy.buffer]);
    return;
  }
  // Without an audio worklet: one buffer after another on the audio clock.
  const buffer = c.createBuffer(1, samples.length, c.sampleRate);
  buffer.copyToChannel(samples, 0);
  const source = c.createBufferSource();
  source.buffer = buffer;
  source.connect(c.destination);
  audio.nextAt = bufferStart(audio.nextAt, c.currentTime);
  source.start(audio.nextAt);
  audio.nextAt += buffer.duration;
}

function setMuted(muted) {
  audio.muted = muted;
  $('mute').textContent = muted ? 'Unmute' : 'Mute';
  $('mute').setAttribute('aria-pressed', String(muted));
  if (muted && audio.node) audio.node.port.postMessage('flush');
}

// In the page: the audio context, the first touch that starts it, and the
// mute button. Under node's test runner only the rules above are loaded.
function setUpSound() {
  audio.tap = window.sqAudioTap || null;
  try {
    audio.context = new AudioContext();
  } catch (e) {
    audio.context = null;
  }
  window.addEventListener('pointerdown', startAudio, true);
  // Mute is remembered in this browser, for the next visit too.
  const MUTED_KEY = STORE_PREFIX + 'muted';
  try {
    setMuted(localStorage.getItem(MUTED_KEY) === '1');
  } catch (e) { /* no storage: not muted */ }
  $('mute').addEventListener('click', () => {
    setMuted(!audio.muted);
    try {
      if (audio.muted) localStorage.setItem(MUTED_KEY, '1'); else localStorage.removeItem(MUTED_KEY);
    } catch (e) { /* kept for this visit only */ }
  });
}

if (typeof document !== 'undefined') setUpSound();
else module.exports = { playerReady, whereSamplesGo, bufferStart, LONGEST_HOLD };
