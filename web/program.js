// The page's side of the program: the options, the after-game panel, and
// Module.page, through which the program's imports (web_imports.js) call the
// page's parts; then the program is loaded.
'use strict';

// --- After a game ------------------------------------------------------------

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
// The number the last run is kept under in the browser (runs.js), once kept.
let lastRunKept = null;

// The player let the last run go (downloaded, submitted or dismissed).
async function letLastRunGo() {
  const id = await lastRunKept;
  lastRunKept = null;
  $('dismiss').hidden = true;
  if (id !== null && id !== undefined) await letRunGo(id);
}
$('dismiss').addEventListener('click', async () => {
  await letLastRunGo();
  say('The run is no longer kept in this browser.');
});

function ended(status, replay, message) {
  asking(false);  // the last question's answer ended the program
  lastReplay = replay;
  const watched = replayToWatch !== null;
  // A finished game is kept until the player lets it go, so that neither a
  // key nor a hall that cannot take it now loses it.
  const keep = !watched && finishedGame(replay);
  lastRunKept = keep ? keepRun(replay) : null;
  $('save-replay').hidden = !replay;
  $('share').hidden = !replay;
  $('dismiss').hidden = !keep;
  $('after').hidden = false;
  say(message || (status === 0 ? 'The game has ended.' : `The game ended with status ${status}.`));
  finished = true;
  // For the page's other parts (the hall): how the program ended, the run
  // when one was recorded, and (a promise of) the number it is kept under.
  document.dispatchEvent(new CustomEvent('sq-ended', { detail: { status, replay, watched, kept: lastRunKept } }));
  $('after').scrollIntoView({ block: 'nearest' });
}

// --- Options ---------------------------------------------------------------

const arrows = $('arrows');
arrows.checked = params.has('arrows');
// The address's query with the "arrows" option on or off, the others kept:
// '?daily=2026-12-31&arrows', '' when nothing is left.
function queryWithArrows(search, on) {
  const p = new URLSearchParams(search);
  if (on) p.set('arrows', ''); else p.delete('arrows');
  const query = p.toString().replace(/=(&|$)/g, '$1');
  return query ? '?' + query : '';
}
arrows.addEventListener('change', () => {
  history.replaceState(null, '', location.pathname + queryWithArrows(location.search, arrows.checked) + location.hash);
});
// High contrast for the page's own text, remembered in this browser; on at
// first where the system asks for more contrast.
const CONTRAST_KEY = STORE_PREFIX + 'contrast';
const contrast = $('contrast');
function setContrast(on) {
  contrast.checked = on;
  document.documentElement.classList.toggle('contrast', on);
}
// The player's own choice ('1' or '0') once made, else what the system asks for.
function contrastWanted(kept, systemAsks) {
  return kept === null ? systemAsks : kept === '1';
}
try {
  setContrast(contrastWanted(localStorage.getItem(CONTRAST_KEY), matchMedia('(prefers-contrast: more)').matches));
} catch (e) { /* no storage: as the system asks */ }
contrast.addEventListener('change', () => {
  setContrast(contrast.checked);
  try {
    localStorage.setItem(CONTRAST_KEY, contrast.checked ? '1' : '0');
  } catch (e) { /* kept for this visit only */ }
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
  const ms = waitMilliseconds(seconds);
  if (ms !== null) waitTimer = setTimeout(wake, ms);
}

// A wait's timer in milliseconds, null for one with no time limit (a
// negative wait). A wait longer than setTimeout can count (it would fire at
// once) is cut to the longest it can.
function waitMilliseconds(seconds) {
  return seconds >= 0 ? Math.min(seconds * 1000, LONGEST_TIMER) : null;
}

window.Module = {
  page: {
    timeOfDay: localTimeOfDay,
    nextKey: () => keys.shift() || null,
    wait,
    show,
    audioRate: () => (audio.context ? audio.context.sampleRate : 0),
    audioReady: () => playerReady(audio, performance.now()),
    audio: playSamples,
    storeRead,
    storeWrite,
    lock,
    unlock,
    option: (name) => (name === 'arrows' ? arrows.checked : false),
    // A witnessed run's board is the one the hall dealt (live.js); else the address's.
    dailyDate: () => {
      const dealt = window.sqLive && window.sqLive.board();
      if (dealt) return dealt.date || '';
      return window.sqDaily ? window.sqDaily.date() : '';
    },
    standardBoard: () => {
      const dealt = window.sqLive && window.sqLive.board();
      const n = dealt ? (dealt.date ? null : dealt.number) : window.sqDaily ? window.sqDaily.board() : null;
      return n === null ? -1 : n;
    },
    replayLine: (line) => { if (window.sqLive) window.sqLive.line(line); },
    boardPlayed,
    replayToWatch: () => replayToWatch,
    asking,
    ended,
    text: screenText,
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
  // A replay's text from a file or a share link, for the hall to take.
  replayOfFile,
  replayOfLink,
  download: (replay, at) => download(`shimmerquestling-${stamp(at)}.sqr`, new Blob([replay], { type: 'text/plain' })),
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
  // A witnessed run is connected before the program makes its first line.
  else if (window.sqLive) await window.sqLive.ready;
  const script = document.createElement('script');
  script.src = 'shimmerquestling.js';
  document.body.appendChild(script);
  loadPlayer();
}
// Kept for opening the page again offline (where the browser allows it: a
// secure page).
if (navigator.serviceWorker) navigator.serviceWorker.register('offline.js').catch(() => {});

start();

