// The program's sound through WebAudio: an audio worklet fed as the program
// plays, resting while nothing sounds; mute.
'use strict';

// --- Sound ------------------------------------------------------------------

// tap: set to an array before the page loads (tests do), it collects what the player played.
// loading: the audio player is on its way; the program holds its sound until it is there.
const audio = { context: null, node: null, loading: false, muted: false, resting: false, waking: false, restTimer: 0, nextAt: 0, tap: window.sqAudioTap || null };
try {
  audio.context = new AudioContext();
} catch (e) {
  audio.context = null;
}

// Loads the audio player (an audio worklet), after the program's own
// download has started: the program is the larger and is needed first.
function loadPlayer() {
  if (!audio.context || !audio.context.audioWorklet) return;
  audio.loading = true;
  audio.context.audioWorklet.addModule('audio-worklet.js').then(() => {
    audio.node = new AudioWorkletNode(audio.context, 'queue-player', { outputChannelCount: [1] });
    audio.node.connect(audio.context.destination);
    if (audio.tap) {
      audio.node.port.onmessage = (m) => audio.tap.push(m.data);
      audio.node.port.postMessage('tap');
    }
    audio.loading = false;
  }).catch(() => { audio.loading = false; });
}

// Whether what the program plays is heard (or, without audio, dropped) now.
// The program starts first and may sound before the player is loaded: it
// holds its sound queue until then, rather than have the start of a tone
// lost or played late.
function playerReady() {
  return !audio.loading;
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
window.addEventListener('pointerdown', startAudio, true);

function playSamples(samples) {
  const c = audio.context;
  if (!c || audio.muted) return;
  // Until the player's first key the browser keeps the audio suspended.
  if (c.state !== 'running' && !audio.resting && !audio.waking) return;
  if (audio.resting) wakeAudio();
  clearTimeout(audio.restTimer);
  audio.restTimer = setTimeout(rest, REST_AFTER);
  if (audio.node) {
    const copy = new Float32Array(samples);
    audio.node.port.postMessage(copy, [copy.buffer]);
    return;
  }
  if (c.audioWorklet) return;  // its load failed: no sound
  // Without an audio worklet: one buffer after another on the audio clock.
  const buffer = c.createBuffer(1, samples.length, c.sampleRate);
  buffer.copyToChannel(samples, 0);
  const source = c.createBufferSource();
  source.buffer = buffer;
  source.connect(c.destination);
  audio.nextAt = Math.max(audio.nextAt, c.currentTime + 0.02);
  source.start(audio.nextAt);
  audio.nextAt += buffer.duration;
}

// Mute is remembered in this browser, for the next visit too.
const MUTED_KEY = STORE_PREFIX + 'muted';

function setMuted(muted) {
  audio.muted = muted;
  $('mute').textContent = muted ? 'Unmute' : 'Mute';
  $('mute').setAttribute('aria-pressed', String(muted));
  if (muted && audio.node) audio.node.port.postMessage('flush');
}

try {
  setMuted(localStorage.getItem(MUTED_KEY) === '1');
} catch (e) { /* no storage: not muted */ }
$('mute').addEventListener('click', () => {
  setMuted(!audio.muted);
  try {
    if (audio.muted) localStorage.setItem(MUTED_KEY, '1'); else localStorage.removeItem(MUTED_KEY);
  } catch (e) { /* kept for this visit only */ }
});

