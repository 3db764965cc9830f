// The page around the game: it owns the canvas, the keys, the audio, the
// stored best times and the replays, and hands them to the program through
// Module.page (the program's imports, web_imports.js, call it).
'use strict';

const STORE_PREFIX = 'shimmerquestling/';
const WATCH_KEY = STORE_PREFIX + 'watch';   // sessionStorage: the stored name of a replay opened from a file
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
  // Once a game is over, a key (Enter, or any other but a modifier or a
  // combination with Ctrl or Alt, such as a copy) starts the next, as the button does.
  if (finished) {
    if (!MODIFIER_KEYS.includes(key) && !(mods & 6)) newGame();
    return;
  }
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
// A touch screen: the page shows its own keys and fits the picture to the phone.
const touchScreen = () => matchMedia('(pointer: coarse)').matches;
const MODIFIER_KEYS = ['Shift', 'Control', 'Alt', 'AltGraph', 'Meta', 'OS', 'CapsLock', 'NumLock', 'ScrollLock', 'Fn'];

// The page's controls take keys only while one has the focus, and only its
// own: Tab and Shift+Tab move the focus among them (the game never takes
// Tab), Space and Enter press the focused one, Escape hands the keys back to
// the game. Every other key goes to the game wherever the focus is.
function focusedControl() {
  const e = document.activeElement;
  if (!e || e === document.body || e === typing || e === canvas) return null;
  return e.matches('button, input, select, textarea, a[href]') ? e : null;
}

window.addEventListener('keydown', (e) => {
  // A composing keyboard's keys (229) arrive as the text field's input.
  if (e.isComposing || e.keyCode === 229 || e.key === 'Unidentified' || e.key === 'Process' || e.key === 'Dead') return;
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
  if (e.key === 'Tab' && !e.ctrlKey && !e.altKey && !e.metaKey) return;
  const control = focusedControl();
  if (control) {
    // The share link's field keeps its keys, to select and copy the link.
    if (control.tagName === 'INPUT' && control.type === 'text') return;
    if (e.key === ' ' || e.key === 'Enter') return;
    if (e.key === 'Escape') {
      e.preventDefault();
      control.blur();
      return;
    }
  }
  // A character typed into the phone's text field arrives as its input event.
  if (document.activeElement === typing && e.key.length <= 2 && !e.ctrlKey && !e.altKey && [...e.key].length === 1) return;
  e.preventDefault();
  giveKey(e.key, e.code, modifiers(e));
}, true);

// The phone's text field. Soft keyboards compose words (each change of the
// word under way is an input event) and many send Backspace only as the
// deletion of a character before the cursor, which an empty field would not
// have. So the field always holds one invisible character: what follows it
// is typed text, to hand over once any composition has ended, and its loss
// is a Backspace.
const TYPING_MARK = '\u200b';
let composing = false;

function resetTyping() {
  typing.value = TYPING_MARK;
  typing.setSelectionRange(1, 1);
}

function takeTyped() {
  const text = typing.value;
  if (text.startsWith(TYPING_MARK)) {
    for (const c of text.slice(TYPING_MARK.length)) giveKey(c, '', 0);
  } else {
    giveKey('Backspace', 'Backspace', 0);
    for (const c of text.replaceAll(TYPING_MARK, '')) giveKey(c, '', 0);
  }
  resetTyping();
}

typing.addEventListener('compositionstart', () => { composing = true; });
typing.addEventListener('compositionend', () => {
  composing = false;
  takeTyped();
});
typing.addEventListener('input', (e) => {
  if (composing || e.isComposing) return;
  takeTyped();
});
typing.addEventListener('focus', () => { if (!typing.value.startsWith(TYPING_MARK)) resetTyping(); });
resetTyping();

// The game asks a question (a line to type) or has its answer: a phone's
// keyboard comes up only for the question, and goes with the answer, the
// play area back in view.
function asking(on) {
  if (replayToWatch !== null || !touchScreen()) return;
  if (on) {
    resetTyping();
    typing.focus({ preventScroll: true });
  } else if (document.activeElement === typing) {
    typing.blur();
    if (window.scrollY > 0) window.scrollTo(0, 0);
  }
}

for (const button of document.querySelectorAll('#keypad button')) {
  button.addEventListener('pointerdown', (e) => {
    e.preventDefault();  // keeps the focus (and the phone's keyboard) where it was
    giveKey(button.dataset.key, button.dataset.code, 0);
  });
  // Pressed from the keyboard (Tab to it, then Space or Enter): a click with no pointer.
  button.addEventListener('click', (e) => { if (e.detail === 0) giveKey(button.dataset.key, button.dataset.code, 0); });
}

// --- Gamepads -------------------------------------------------------------

// The Gamepad API gives readings, not events: while a pad is connected the
// page reads them once a frame (a hidden page has no frames, and reads
// nothing) and hands what they mean to the program as the keys would.
// Listening for pads at all keeps the browser polling the machine's pads,
// hundreds of times a second, for as long as the page is open: so the page
// listens only while the player's "Gamepad" box is ticked (remembered in
// this browser) and the page is not hidden.
const padKeys = new GamepadKeys();
const PAD_KEY_CODES = { '8': 'Digit8', '4': 'Digit4', '6': 'Digit6', '2': 'Digit2', Enter: 'Enter' };
let padsRead = false;
let padsHeard = false;   // the page listens for pads

function givePadKey(key) {
  giveKey(key, PAD_KEY_CODES[key], 0);
}

function readPads() {
  if (document.hidden || !padsHeard) {
    padsRead = false;
    return;
  }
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

function padLeft(e) {
  padKeys.remove(e.gamepad.index);
}

function hearPads(on) {
  if (on === padsHeard || !navigator.getGamepads) return;
  padsHeard = on;
  if (on) {
    window.addEventListener('gamepadconnected', startReadingPads);
    window.addEventListener('gamepaddisconnected', padLeft);
    // A pad the browser already showed this page (it shows one only after a press on it).
    if ([...navigator.getGamepads()].some(Boolean)) startReadingPads();
  } else {
    window.removeEventListener('gamepadconnected', startReadingPads);
    window.removeEventListener('gamepaddisconnected', padLeft);
    padKeys.letGo();
  }
}

const padBox = $('gamepad');
const PADS_KEY = STORE_PREFIX + 'gamepad';

function padsWanted() {
  return padBox.checked && !document.hidden;
}

try {
  padBox.checked = localStorage.getItem(PADS_KEY) === '1';
} catch (e) { /* no storage: unticked */ }
padBox.addEventListener('change', () => {
  try {
    if (padBox.checked) localStorage.setItem(PADS_KEY, '1'); else localStorage.removeItem(PADS_KEY);
  } catch (e) { /* kept for this visit only */ }
  hearPads(padsWanted());
});
window.addEventListener('blur', () => padKeys.letGo());
document.addEventListener('visibilitychange', () => hearPads(padsWanted()));
hearPads(padsWanted());

// --- The picture ----------------------------------------------------------

let image = null;  // the last picture shown
const timing = { keyAt: 0, latencies: [], presented: 0, firstPictureAt: 0 };

// The picture drawn at a whole scale above the canvas's own, for a smooth
// fit: scaled down smoothly from there, each console pixel keeps sharp edges.
const sharp = document.createElement('canvas');
const sharpContext = sharp.getContext('2d', { alpha: false });
let fitted = { scale: 1, whole: true };
let placedAt = 0;  // the device pixel ratio the canvas was placed for

// The room the play area leaves for the picture, in CSS pixels: the page's
// width (less the keys beside it, in a phone's landscape) and the window's
// height (less the keys under it, in portrait). The desktop's picture never
// goes below 1x for want of height: the page scrolls instead.
function pictureRoom(rows) {
  const full = document.fullscreenElement !== null;
  const ratio = window.devicePixelRatio || 1;
  const width = (full ? window.innerWidth : document.documentElement.clientWidth) - 16;
  const height = window.innerHeight - 16;
  if (!touchScreen()) return { width, height: full ? height : Math.max(height - 24, rows / ratio), rows };
  const panel = $('panel').getBoundingClientRect();
  const beside = window.innerWidth > window.innerHeight;
  // The board's height is kept for every screen, so the keys stay where they are.
  return {
    width: width - (beside ? panel.width + 8 : 0),
    height: height - (beside ? 0 : panel.height + 8),
    rows: Math.max(rows, 480),
  };
}

// Sizes the canvas for the picture and draws the whole of it; true when it
// had to (the size changed).
function fit(force) {
  if (!image) return false;
  const ratio = window.devicePixelRatio || 1;
  const room = pictureRoom(image.height);
  const chosen = pictureScale(room.width, room.height, ratio, WIDTH, room.rows, touchScreen());
  fitted = chosen;
  canvas.classList.toggle('whole', chosen.whole);
  // A whole scale is k device pixels a console pixel; a smooth fit has the
  // canvas's own device pixels.
  const width = chosen.whole ? WIDTH * chosen.scale : Math.max(1, Math.floor(WIDTH * chosen.scale));
  const height = chosen.whole ? image.height * chosen.scale : Math.max(1, Math.floor(image.height * chosen.scale));
  const moved = canvas.style.width !== width + 'px' || canvas.style.height !== height + 'px' || placedAt !== ratio;
  if (moved) {
    $('stage').style.width = width / ratio + 'px';
    $('stage').style.height = height / ratio + 'px';
    canvas.style.width = width + 'px';
    canvas.style.height = height + 'px';
  }
  if (moved || force || placeAgain) placeCanvas();
  placedAt = ratio;
  placeAgain = false;
  const resized = canvas.width !== width || canvas.height !== height;
  if (resized) {
    canvas.width = width;
    canvas.height = height;
  }
  if (!resized && !force) return false;
  draw(0, image.height);
  return true;
}

// Draws console rows top to top + rows - 1 of the picture on the canvas.
function draw(top, rows) {
  if (fitted.whole) {
    const k = fitted.scale;
    context.imageSmoothingEnabled = false;
    context.drawImage(picture, 0, top, WIDTH, rows, 0, top * k, WIDTH * k, rows * k);
    return;
  }
  const n = Math.max(1, Math.ceil(fitted.scale));
  if (sharp.width !== WIDTH * n || sharp.height !== image.height * n) {
    sharp.width = WIDTH * n;
    sharp.height = image.height * n;
    top = 0;
    rows = image.height;
  }
  sharpContext.imageSmoothingEnabled = false;
  sharpContext.drawImage(picture, 0, top, WIDTH, rows, 0, top * n, WIDTH * n, rows * n);
  context.imageSmoothingEnabled = true;
  context.imageSmoothingQuality = 'high';
  context.drawImage(sharp, 0, 0, canvas.width, canvas.height);
}

// The canvas is laid out at its size in device pixels, as CSS pixels, and
// scaled down by the device pixel ratio: a CSS size such as 853.33 px (2560
// device pixels at a ratio of 3) cannot be laid out exactly, and the browser
// then draws a whole-scale picture a column of device pixels short. Its
// corner must lie on a device pixel too, or the picture is shifted part of
// one and blurred: the layout places boxes in 64ths of a CSS pixel, so the
// stage around the canvas (which holds its place in the page at the size it
// shows) is moved, by relative positioning, which moves nothing else, to the
// next CSS position that is a whole number of device pixels (a multiple of
// 8 CSS pixels at a ratio of 2.625, of 4 at 1.75, of 1 at 2 or 3).
function gridStep(ratio) {
  for (let j = 1; j <= 1024; j++) if (Math.abs(j / 64 * ratio - Math.round(j / 64 * ratio)) < 1e-6) return j / 64;
  return 0;  // no such step: as near to a device pixel as the layout allows
}

function placeCanvas() {
  const ratio = window.devicePixelRatio || 1;
  // A smooth fit is blurred a little anyway: it moves no further than the nearest device pixel.
  const step = fitted.whole ? gridStep(ratio) : 0;
  const stage = $('stage');
  stage.style.left = stage.style.top = '0px';
  const r = stage.getBoundingClientRect();
  const off = (v) => (step ? Math.ceil(v / step - 1e-6) * step - v : Math.round(v * ratio) / ratio - v);
  stage.style.left = off(r.left + window.scrollX) + 'px';
  stage.style.top = off(r.top + window.scrollY) + 'px';
  canvas.style.transform = `scale(${1 / ratio})`;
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
  if (!fit(resized) && rows > 0) draw(top, rows);
  timing.presented++;
  if (!timing.firstPictureAt) timing.firstPictureAt = performance.now();
  if (timing.keyAt) {
    const keyAt = timing.keyAt;
    timing.keyAt = 0;
    requestAnimationFrame((t) => timing.latencies.push(t - keyAt));
  }
}

// A change of the window or of the page's layout can move the canvas off its device pixel.
let placeAgain = false;
function refit() {
  placeAgain = true;
  fit(false);
}
window.addEventListener('resize', refit);
// The first picture can come before the page's layout has settled (a phone's viewport among it).
if (window.ResizeObserver) new ResizeObserver(refit).observe(document.documentElement);
document.addEventListener('fullscreenchange', refit);
// A change of the device pixel ratio (a zoom, another screen) comes with no resize on some browsers.
function watchRatio() {
  matchMedia(`(resolution: ${window.devicePixelRatio}dppx)`).addEventListener('change', () => {
    refit();
    watchRatio();
  }, { once: true });
}
watchRatio();

// Fullscreen takes the whole play area: the picture and, on a touch screen, its keys.
function toggleFullscreen() {
  if (document.fullscreenElement) document.exitFullscreen();
  else if ($('play').requestFullscreen) $('play').requestFullscreen().catch(() => {});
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
// early: what the program played before the player was loaded, handed to it once it is.
const audio = { context: null, node: null, muted: false, resting: false, waking: false, restTimer: 0, nextAt: 0, tap: window.sqAudioTap || null, early: [] };
try {
  audio.context = new AudioContext();
} catch (e) {
  audio.context = null;
}
// The most of the program's sound kept while the player loads, in seconds.
const EARLY_SOUND = 0.25;

// Loads the audio player (an audio worklet), after the program's own
// download has started: the program is the larger and is needed first.
function loadPlayer() {
  if (!audio.context || !audio.context.audioWorklet) return;
  audio.context.audioWorklet.addModule('audio-worklet.js').then(() => {
    audio.node = new AudioWorkletNode(audio.context, 'queue-player', { outputChannelCount: [1] });
    audio.node.connect(audio.context.destination);
    if (audio.tap) {
      audio.node.port.onmessage = (m) => audio.tap.push(m.data);
      audio.node.port.postMessage('tap');
    }
    for (const samples of audio.early) audio.node.port.postMessage(samples, [samples.buffer]);
    audio.early = [];
  }).catch(() => { audio.early = []; });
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
  if (c.audioWorklet) {
    // The player is still loading: the sound waits for it, the oldest going
    // first once there is more than it would keep waiting itself.
    audio.early.push(new Float32Array(samples));
    let kept = audio.early.reduce((n, a) => n + a.length, 0);
    while (kept > EARLY_SOUND * c.sampleRate && audio.early.length > 1) kept -= audio.early.shift().length;
    return;
  }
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
  const refuse = (why) => say(`${file.name} was not imported: ${why}. The best times kept here are unchanged.`);
  if (file.size > LONGEST_IMPORT) {
    refuse('it is too large to be a best-times file');
    return;
  }
  const bytes = new Uint8Array(await file.arrayBuffer());
  // The table's own reader judges the file first: what it would not take as
  // ten times never replaces the table.
  const problem = bestTimesProblem(bytes);
  if (problem) {
    refuse(problem);
    return;
  }
  const write = () => storeWrite(SCORES, bytes);
  // Taken under the same lock as a game's save, so neither overwrites the other half-way.
  const result = navigator.locks ? await navigator.locks.request(STORE_PREFIX + SCORES, write) : await write();
  say(result === 0 ? `Best times imported from ${file.name}.` : 'The browser did not let the page keep them.');
});

// Why the program's best-times reader would not take `bytes` as the table,
// or '' when it would.
function bestTimesProblem(bytes) {
  const m = window.Module;
  if (!m || !m.calledRun || !m._sq_best_times_problem) return 'the page is still loading; try again in a moment';
  const at = m._malloc(Math.max(bytes.length, 1));
  m.HEAPU8.set(bytes, at);
  const problem = m.UTF8ToString(m._sq_best_times_problem(at, bytes.length));
  m._free(at);
  return problem;
}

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

// A replay to watch is kept in the page's database (a replay can be many
// megabytes, beyond what session storage holds) under a name of its own,
// which session storage carries across the reload that starts it.
const WATCH_PREFIX = 'watch/';

async function watchFile(file) {
  if (file.size > LONGEST_REPLAY) {
    say(`${file.name} is too large to be a replay (${LONGEST_REPLAY / 1024 / 1024} MiB at most).`);
    return;
  }
  let text;
  try {
    text = await file.text();
  } catch (e) {
    say(`${file.name} cannot be read.`);
    return;
  }
  await watchText(text, file.name);
}

// Starts watching the replay `text` (`what` names it for the player).
async function watchText(text, what) {
  const name = WATCH_PREFIX + Date.now() + '-' + Math.random().toString(36).slice(2);
  const stored = await storeWrite(name, new TextEncoder().encode(text));
  if (stored !== 0) {
    say(stored === -1 ? `The browser has no room to open ${what}.` : `The browser did not let the page open ${what}.`);
    return;
  }
  try {
    sessionStorage.setItem(WATCH_KEY, name);
  } catch (e) {
    say(`The browser did not let the page open ${what}.`);
    return;
  }
  location.replace(cleanAddress());
}

// The replay a reload was asked to show, taken out of the database; null when there is none.
async function takeReplayToWatch() {
  let name = null;
  try {
    name = sessionStorage.getItem(WATCH_KEY);
    sessionStorage.removeItem(WATCH_KEY);
  } catch (e) { /* no session storage: nothing was stashed */ }
  if (name === null || !name.startsWith(WATCH_PREFIX)) return null;
  const bytes = await storeRead(name);
  try {
    const db = await openDatabase();
    db.transaction(FILES, 'readwrite').objectStore(FILES).delete(name);
  } catch (e) { /* left for the next clean-up */ }
  if (typeof bytes === 'number') {
    say('The replay opened before the reload is gone from the browser.');
    return null;
  }
  return new TextDecoder().decode(bytes);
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
// A share link pasted into the address bar of a tab already showing the page.
window.addEventListener('hashchange', () => { if (location.hash.startsWith(SHARE_PREFIX)) location.reload(); });
$('again').addEventListener('click', newGame);
$('new-game').addEventListener('click', newGame);

let finished = false;

// The number of the standard board a finished game was played on, shown in
// the panel after the game with a link that plays it again (the console's
// screens show no number).
function boardPlayed(number) {
  const link = $('board-link');
  const p = new URLSearchParams();
  p.set('board', String(number));
  link.href = location.pathname + '?' + p.toString();
  link.textContent = `Play standard board ${number} again`;
  link.hidden = false;
}

function ended(status, replay, message) {
  asking(false);  // the last question's answer ended the program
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
// A control clicked or tapped gives the focus back at once, so every key
// goes on reaching the game; one reached with Tab keeps it (focusedControl).
document.addEventListener('pointerup', (e) => {
  const control = e.target.closest && e.target.closest('button, input[type=checkbox]');
  if (control && !control.closest('#keypad')) setTimeout(() => control.blur(), 0);
});

// Adds a button to the page's controls: `id`, its label, and what a press does.
function addControl(id, label, onPress) {
  const b = document.createElement('button');
  b.type = 'button';
  b.id = id;
  b.textContent = label;
  b.addEventListener('click', onPress);
  $('controls').appendChild(b);
  return b;
}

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
    standardBoard: () => {
      const n = window.sqDaily ? window.sqDaily.board() : null;
      return n === null ? -1 : n;
    },
    boardPlayed,
    replayToWatch: () => replayToWatch,
    asking,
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
  whole: () => fitted.whole,
  rows: () => (image ? image.height : 0),
  picture,
  addControl,
  // Watches a replay's text in this page, as one opened from a file.
  watch: (text) => watchText(text, 'the replay'),
  squeeze: (text) => squeeze(text),
};

async function start() {
  const stored = await takeReplayToWatch();
  if (stored !== null) {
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
  const script = document.createElement('script');
  script.src = 'shimmerquestling.js';
  document.body.appendChild(script);
  loadPlayer();
}
// Kept for opening the page again offline (where the browser allows it: a
// secure page).
if (navigator.serviceWorker) navigator.serviceWorker.register('offline.js').catch(() => {});

start();
