// The page around the game: it owns the canvas, the keys, the audio, the
// stored best times and the replays, and hands them to the program through
// Module.page (the program's imports, web_imports.js, call it).
'use strict';

const STORE_PREFIX = 'shimmerquestling/';
const WATCH_KEY = STORE_PREFIX + 'watch';   // sessionStorage: a replay opened from a file
const SHARE_PREFIX = '#replay=';
const WIDTH = 640;
const LONGEST_IMPORT = 65536;              // a best-times file is 80 bytes; refuse what cannot be one
const LONGEST_REPLAY = 16 * 1024 * 1024;   // as the program's own reader

const $ = (id) => document.getElementById(id);
const canvas = $('screen');
const context = canvas.getContext('2d', { alpha: false });
const picture = document.createElement('canvas');  // the console picture, one pixel per pixel
const pictureContext = picture.getContext('2d', { alpha: false });
const params = new URLSearchParams(location.search);

// --- Keys ---------------------------------------------------------------

const keys = [];  // key-down events the program has not taken yet
let wakeProgram = null;
let waitTimer = 0;
// setTimeout takes a signed 32-bit count of milliseconds.
const LONGEST_TIMER = 2 ** 31 - 1;

function wake() {
  if (!wakeProgram) return;
  const w = wakeProgram;
  wakeProgram = null;
  clearTimeout(waitTimer);
  w();
}

function modifiers(e) {
  const on = (name) => (e.getModifierState && e.getModifierState(name)) || false;
  return (e.shiftKey ? 1 : 0) | (e.ctrlKey ? 2 : 0) | (e.altKey ? 4 : 0) | (on('AltGraph') ? 8 : 0) |
    (on('CapsLock') ? 16 : 0) | (on('NumLock') ? 32 : 0);
}

function giveKey(key, code, mods) {
  keys.push({ key, code, mods });
  timing.keyAt = performance.now();
  startAudio();
  wake();
}

// Browser shortcuts a player needs stay with the browser and never reach the game.
function browserKey(e) {
  const k = e.key.length === 1 ? e.key.toLowerCase() : e.key;
  if (['F5', 'F11', 'F12'].includes(k)) return true;
  if (e.ctrlKey && !e.altKey && ['r', 'w', 't', 'n', 'l', 'q', 'Tab', '+', '-', '=', '0', 'PageUp', 'PageDown'].includes(k)) return true;
  if (e.ctrlKey && e.shiftKey && ['i', 'j', 'c'].includes(k)) return true;
  if (e.altKey && !e.ctrlKey && ['ArrowLeft', 'ArrowRight', 'Home'].includes(k)) return true;
  return e.metaKey;
}

const typing = $('typing');

window.addEventListener('keydown', (e) => {
  if (e.isComposing || e.key === 'Unidentified' || e.key === 'Process' || e.key === 'Dead') return;
  if (browserKey(e)) return;
  // The page's own keys.
  if (e.altKey && e.key === 'Enter') {
    e.preventDefault();
    if (!e.repeat) toggleFullscreen();
    return;
  }
  if (e.key === 'PrintScreen') {
    e.preventDefault();
    if (!e.repeat) screenshot();
    return;
  }
  const inField = document.activeElement === typing;
  // A character typed into the phone's text field arrives as its input event.
  if (inField && e.key.length <= 2 && !e.ctrlKey && !e.altKey && [...e.key].length === 1) return;
  // The share link's field keeps its keys, to select and copy the link.
  if (document.activeElement && document.activeElement.tagName === 'INPUT' && !inField && document.activeElement.type === 'text') return;
  e.preventDefault();
  giveKey(e.key, e.code, modifiers(e));
}, true);

typing.addEventListener('input', (e) => {
  if (e.inputType === 'deleteContentBackward') {
    giveKey('Backspace', 'Backspace', 0);
  } else {
    for (const c of typing.value) giveKey(c, '', 0);
  }
  typing.value = '';
});

for (const button of document.querySelectorAll('#keypad button')) {
  button.addEventListener('pointerdown', (e) => {
    e.preventDefault();  // keeps the focus (and the phone's keyboard) where it was
    giveKey(button.dataset.key, button.dataset.code, 0);
  });
}

// --- Gamepads -------------------------------------------------------------

// The Gamepad API gives readings, not events: while a pad is connected the
// page reads them once a frame (a hidden page has no frames, and reads
// nothing) and hands what they mean to the program as the keys would.
const padKeys = new GamepadKeys();
const PAD_KEY_CODES = { '8': 'Digit8', '4': 'Digit4', '6': 'Digit6', '2': 'Digit2', Enter: 'Enter' };
let padsRead = false;

function givePadKey(key) {
  giveKey(key, PAD_KEY_CODES[key], 0);
}

function readPads() {
  const now = performance.now() / 1000;
  const pads = [...(navigator.getGamepads ? navigator.getGamepads() : [])].filter((g) => g && g.connected);
  for (const g of pads)
    padKeys.read(g.index, g.buttons.map((b) => b.pressed), g.axes[0] || 0, g.axes[1] || 0, g.mapping === 'standard', now)
      .forEach(givePadKey);
  for (const index of padKeys.pads.keys()) if (!pads.some((g) => g.index === index)) padKeys.remove(index);
  const key = padKeys.repeat(now);
  if (key) givePadKey(key);
  padsRead = pads.length > 0;
  if (padsRead) requestAnimationFrame(readPads);
}

function startReadingPads() {
  if (padsRead) return;
  padsRead = true;
  requestAnimationFrame(readPads);
}

window.addEventListener('gamepadconnected', startReadingPads);
window.addEventListener('blur', () => padKeys.letGo());
document.addEventListener('visibilitychange', () => { if (document.hidden) padKeys.letGo(); });
// A pad the browser already showed this page (it shows one only after a press on it).
if (navigator.getGamepads && [...navigator.getGamepads()].some(Boolean)) startReadingPads();

// --- The picture ----------------------------------------------------------

let image = null;  // the last picture shown
const timing = { keyAt: 0, latencies: [], presented: 0, firstPictureAt: 0 };

// Sizes the canvas to the largest whole scale that fits and draws the whole
// picture; true when it had to (the size changed).
function fit(force) {
  if (!image) return false;
  const ratio = window.devicePixelRatio || 1;
  const full = document.fullscreenElement !== null;
  const room = $('stage').clientWidth;
  const height = full ? window.innerHeight : Math.max(window.innerHeight - 40, image.height / ratio);
  // Whole device pixels per console pixel, so every console pixel is square and sharp.
  const scale = Math.max(1, Math.floor(Math.min(room * ratio / WIDTH, height * ratio / image.height)));
  const resized = canvas.width !== WIDTH * scale || canvas.height !== image.height * scale;
  if (resized) {
    canvas.width = WIDTH * scale;
    canvas.height = image.height * scale;
  }
  canvas.style.width = canvas.width / ratio + 'px';
  canvas.style.height = canvas.height / ratio + 'px';
  if (!resized && !force) return false;
  context.imageSmoothingEnabled = false;
  context.drawImage(picture, 0, 0, canvas.width, canvas.height);
  return true;
}

// The program's picture: rows top to top + rows - 1 changed (all of them
// when the size did), `rgba` holding just those.
function show(rgba, width, height, top, rows) {
  const resized = !image || image.width !== width || image.height !== height;
  if (resized) {
    image = new ImageData(width, height);
    picture.width = width;
    picture.height = height;
  }
  image.data.set(rgba, top * width * 4);
  pictureContext.putImageData(image, 0, 0, 0, top, width, rows);
  if (!fit(resized) && rows > 0) {
    const k = canvas.width / WIDTH;
    context.imageSmoothingEnabled = false;
    context.drawImage(picture, 0, top, width, rows, 0, top * k, width * k, rows * k);
  }
  timing.presented++;
  if (!timing.firstPictureAt) timing.firstPictureAt = performance.now();
  if (timing.keyAt) {
    const keyAt = timing.keyAt;
    timing.keyAt = 0;
    requestAnimationFrame((t) => timing.latencies.push(t - keyAt));
  }
}

window.addEventListener('resize', () => fit(false));
document.addEventListener('fullscreenchange', () => fit(false));

function toggleFullscreen() {
  if (document.fullscreenElement) document.exitFullscreen();
  else if ($('stage').requestFullscreen) $('stage').requestFullscreen().catch(() => {});
}

function stamp() {
  const d = new Date();
  const two = (n) => String(n).padStart(2, '0');
  return `${d.getFullYear()}${two(d.getMonth() + 1)}${two(d.getDate())}-${two(d.getHours())}${two(d.getMinutes())}${two(d.getSeconds())}`;
}

function download(name, blob) {
  const a = document.createElement('a');
  a.href = URL.createObjectURL(blob);
  a.download = name;
  a.click();
  setTimeout(() => URL.revokeObjectURL(a.href), 1000);
}

// The console picture, one image pixel per console pixel.
function screenshot() {
  if (image) picture.toBlob((blob) => download(`shimmerquestling-${stamp()}.png`, blob), 'image/png');
}

// --- Sound ------------------------------------------------------------------

// tap: set to an array before the page loads (tests do), it collects what the player played.
const audio = { context: null, node: null, muted: false, resting: false, restTimer: 0, nextAt: 0, tap: window.sqAudioTap || null, ready: Promise.resolve() };
try {
  audio.context = new AudioContext();
  if (audio.context.audioWorklet) {
    audio.ready = audio.context.audioWorklet.addModule('audio-worklet.js').then(() => {
      audio.node = new AudioWorkletNode(audio.context, 'queue-player', { outputChannelCount: [1] });
      audio.node.connect(audio.context.destination);
      if (audio.tap) {
        audio.node.port.onmessage = (m) => audio.tap.push(m.data);
        audio.node.port.postMessage('tap');
      }
    }).catch(() => {});
  }
} catch (e) {
  audio.context = null;
}

// With nothing to play for a moment, the audio rests (suspended): a running
// audio graph costs the page CPU all the time. The next sound wakes it.
const REST_AFTER = 500;  // ms

function rest() {
  if (audio.context.state !== 'running') return;
  audio.resting = true;
  audio.context.suspend().catch(() => {});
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
  if (c.state !== 'running' && !audio.resting) return;
  if (audio.resting) {
    audio.resting = false;
    c.resume().catch(() => {});
  }
  clearTimeout(audio.restTimer);
  audio.restTimer = setTimeout(rest, REST_AFTER);
  if (audio.node) {
    const copy = new Float32Array(samples);
    audio.node.port.postMessage(copy, [copy.buffer]);
    return;
  }
  if (c.audioWorklet) return;  // the player is still loading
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

$('mute').addEventListener('click', () => {
  audio.muted = !audio.muted;
  $('mute').textContent = audio.muted ? 'Unmute' : 'Mute';
  $('mute').setAttribute('aria-pressed', String(audio.muted));
  if (audio.node) audio.node.port.postMessage('flush');
});

// --- Best times in the browser's storage ------------------------------------

function toBase64(bytes) {
  let s = '';
  for (const b of bytes) s += String.fromCharCode(b);
  return btoa(s);
}

function fromBase64(text) {
  const s = atob(text);
  const bytes = new Uint8Array(s.length);
  for (let i = 0; i < s.length; i++) bytes[i] = s.charCodeAt(i);
  return bytes;
}

// The page's files live in IndexedDB (database "shimmerquestling", object
// store "files", one record of the file's bytes per name). Unlike local
// storage, what one tab commits there is what the next tab to look reads,
// which the tabs' lock relies on.
const DATABASE = 'shimmerquestling';
const FILES = 'files';
let database = null;

function openDatabase() {
  if (!database) {
    database = new Promise((resolve, reject) => {
      const request = indexedDB.open(DATABASE, 1);
      request.onupgradeneeded = () => request.result.createObjectStore(FILES);
      request.onsuccess = () => resolve(request.result);
      request.onerror = () => reject(request.error);
    });
    database.catch(() => { database = null; });
  }
  return database;
}

function settle(request) {
  return new Promise((resolve, reject) => {
    request.onsuccess = () => resolve(request.result);
    request.onerror = () => reject(request.error);
  });
}

// A stored file: its bytes, -1 when there is none, -2 when it cannot be read.
async function storeRead(name) {
  try {
    const db = await openDatabase();
    const value = await settle(db.transaction(FILES, 'readonly').objectStore(FILES).get(name));
    if (value === undefined) return -1;
    return value instanceof Uint8Array ? value : value instanceof ArrayBuffer ? new Uint8Array(value) : -2;
  } catch (e) {
    return -2;
  }
}

// Replaces a stored file in one step, on the disk when it resolves: 0, -1
// when there is no room, -2 otherwise.
async function storeWrite(name, bytes) {
  try {
    const db = await openDatabase();
    await new Promise((resolve, reject) => {
      const t = db.transaction(FILES, 'readwrite', { durability: 'strict' });
      t.objectStore(FILES).put(new Uint8Array(bytes), name);
      t.oncomplete = resolve;
      t.onerror = () => reject(t.error);
      t.onabort = () => reject(t.error);
    });
    return 0;
  } catch (e) {
    return e && e.name === 'QuotaExceededError' ? -1 : -2;
  }
}

const held = new Map();  // lock number -> its release
let lastLock = 0;

// Takes the tabs' common lock of a file, waiting `seconds` at most; calls
// done with a lock number, or 0 when another tab kept it.
function lock(name, seconds, done) {
  const id = ++lastLock;
  if (!navigator.locks) {  // no locks (an insecure origin): nothing to share with
    setTimeout(() => done(id), 0);
    return;
  }
  const abort = new AbortController();
  const timer = setTimeout(() => abort.abort(), seconds * 1000);
  navigator.locks.request(STORE_PREFIX + name, { signal: abort.signal }, () => {
    clearTimeout(timer);
    done(id);
    return new Promise((release) => held.set(id, release));
  }).catch(() => done(0));
}

function unlock(id) {
  const release = held.get(id);
  held.delete(id);
  if (release) release();
}

const SCORES = 'SCORES.DAT';

$('scores-download').addEventListener('click', async () => {
  const bytes = await storeRead(SCORES);
  if (typeof bytes === 'number') {
    say('No best times are kept in this browser yet.');
    return;
  }
  download(SCORES, new Blob([bytes], { type: 'application/octet-stream' }));
});

$('scores-import').addEventListener('click', () => $('scores-file').click());
$('scores-file').addEventListener('change', async () => {
  const file = $('scores-file').files[0];
  $('scores-file').value = '';
  if (!file) return;
  if (file.size > LONGEST_IMPORT) {
    say(`${file.name} is too large to be a best-times file.`);
    return;
  }
  const bytes = new Uint8Array(await file.arrayBuffer());
  const write = () => storeWrite(SCORES, bytes);
  // Taken under the same lock as a game's save, so neither overwrites the other half-way.
  const result = navigator.locks ? await navigator.locks.request(STORE_PREFIX + SCORES, write) : await write();
  say(result === 0 ? `Best times imported from ${file.name}.` : 'The browser did not let the page keep them.');
});

// --- Replays ----------------------------------------------------------------

let replayToWatch = null;
let lastReplay = '';

function say(text) {
  $('status').textContent = text;  // text only: nothing the program or a file says becomes markup
}

async function squeeze(text) {
  const stream = new Blob([text]).stream().pipeThrough(new CompressionStream('deflate-raw'));
  const bytes = new Uint8Array(await new Response(stream).arrayBuffer());
  return toBase64(bytes).replace(/\+/g, '-').replace(/\//g, '_').replace(/=+$/, '');
}

async function unsqueeze(text) {
  const bytes = fromBase64(text.replace(/-/g, '+').replace(/_/g, '/'));
  const stream = new Blob([bytes]).stream().pipeThrough(new DecompressionStream('deflate-raw'));
  const reader = stream.pipeThrough(new TextDecoderStream()).getReader();
  let out = '';
  for (;;) {
    const { value, done } = await reader.read();
    if (done) return out;
    out += value;
    if (out.length > LONGEST_REPLAY) throw new Error('too large');
  }
}

function cleanAddress() {
  return location.pathname + location.search;
}

function watchFile(file) {
  if (file.size > LONGEST_REPLAY) {
    say(`${file.name} is too large to be a replay.`);
    return;
  }
  file.text().then((text) => {
    sessionStorage.setItem(WATCH_KEY, text);
    location.replace(cleanAddress());
  });
}

$('open-replay').addEventListener('click', () => $('replay-file').click());
$('replay-file').addEventListener('change', () => {
  const file = $('replay-file').files[0];
  if (file) watchFile(file);
});
document.addEventListener('dragover', (e) => e.preventDefault());
document.addEventListener('drop', (e) => {
  e.preventDefault();
  const file = e.dataTransfer.files[0];
  if (file) watchFile(file);
});

$('save-replay').addEventListener('click', () => {
  if (lastReplay) download(`shimmerquestling-${stamp()}.sqr`, new Blob([lastReplay], { type: 'text/plain' }));
});

$('share').addEventListener('click', async () => {
  if (!lastReplay) return;
  const link = location.origin + cleanAddress() + SHARE_PREFIX + await squeeze(lastReplay);
  const field = $('share-link');
  field.value = link;
  field.hidden = false;
  field.select();
  if (navigator.clipboard) navigator.clipboard.writeText(link).catch(() => {});
});

const newGame = () => location.assign(cleanAddress());
$('again').addEventListener('click', newGame);
$('new-game').addEventListener('click', newGame);

let finished = false;

function ended(status, replay, message) {
  lastReplay = replay;
  $('save-replay').hidden = !replay;
  $('share').hidden = !replay;
  $('after').hidden = false;
  say(message || (status === 0 ? 'The game has ended.' : `The game ended with status ${status}.`));
  finished = true;
  // For the page's other parts (the hall): how the program ended, and the run when one was recorded.
  document.dispatchEvent(new CustomEvent('sq-ended', { detail: { status, replay, watched: replayToWatch !== null } }));
}

// --- Options ---------------------------------------------------------------

const arrows = $('arrows');
arrows.checked = params.has('arrows');
arrows.addEventListener('change', () => {
  const p = new URLSearchParams(location.search);
  if (arrows.checked) p.set('arrows', ''); else p.delete('arrows');
  const query = p.toString().replace(/=(&|$)/g, '$1');
  history.replaceState(null, '', location.pathname + (query ? '?' + query : '') + location.hash);
});
$('fullscreen').addEventListener('click', toggleFullscreen);
$('screenshot').addEventListener('click', screenshot);
// Buttons never keep the focus, so keys go on reaching the game.
for (const b of document.querySelectorAll('#controls button, #after button')) b.addEventListener('mouseup', () => b.blur());

// --- The program's side -------------------------------------------------------

function localTimeOfDay() {
  const d = new Date();
  return d.getHours() * 3600 + d.getMinutes() * 60 + d.getSeconds() + d.getMilliseconds() / 1000;
}

// The program's wait: until a key, or `seconds` have passed; a negative
// wait has no time limit.
function wait(seconds, wakeUp) {
  wakeProgram = wakeUp;
  if (keys.length) {
    queueMicrotask(wake);
    return;
  }
  if (seconds >= 0) waitTimer = setTimeout(wake, Math.min(seconds * 1000, LONGEST_TIMER));
}

window.Module = {
  page: {
    timeOfDay: localTimeOfDay,
    nextKey: () => keys.shift() || null,
    wait,
    show,
    audioRate: () => (audio.context ? audio.context.sampleRate : 0),
    audio: playSamples,
    storeRead,
    storeWrite,
    lock,
    unlock,
    option: (name) => (name === 'arrows' ? arrows.checked : false),
    dailyDate: () => (window.sqDaily ? window.sqDaily.date() : ''),
    replayToWatch: () => replayToWatch,
    ended,
  },
  printErr: (text) => console.error(text),
};

// What tests and benchmarks read.
window.sqPage = {
  timing,
  audio,
  finished: () => finished,
  watching: () => replayToWatch,
  scale: () => canvas.width / WIDTH,
  // Watches a replay's text in this page, as one opened from a file.
  watch: (text) => {
    sessionStorage.setItem(WATCH_KEY, text);
    location.replace(cleanAddress());
  },
  squeeze: (text) => squeeze(text),
};

async function start() {
  const stored = sessionStorage.getItem(WATCH_KEY);
  if (stored !== null) {
    sessionStorage.removeItem(WATCH_KEY);
    replayToWatch = stored;
  } else if (location.hash.startsWith(SHARE_PREFIX)) {
    try {
      replayToWatch = await unsqueeze(location.hash.slice(SHARE_PREFIX.length));
    } catch (e) {
      say('The link does not hold a replay this page can read.');
      return;
    }
  }
  if (replayToWatch !== null) say('Watching a replay.');
  // The jingle starts at once: the player is loaded first (a moment at most).
  await Promise.race([audio.ready, new Promise((r) => setTimeout(r, 1000))]);
  const script = document.createElement('script');
  script.src = 'shimmerquestling.js';
  document.body.appendChild(script);
}
// Kept for opening the page again offline (where the browser allows it: a
// secure page).
if (navigator.serviceWorker) navigator.serviceWorker.register('offline.js').catch(() => {});

start();
