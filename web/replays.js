// Replays: watching one from a file, a drop or a share link (through a
// reload that starts the program on it), downloading and sharing the last run.
'use strict';

// --- Replays ----------------------------------------------------------------

let replayToWatch = null;
let lastReplay = '';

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

// The replay a share link holds (the part after "#replay="); throws an Error
// saying why not, for the player.
async function replayOfLink(link) {
  const at = link.indexOf(SHARE_PREFIX);
  if (at < 0) throw new Error('That is not a share link: it holds no "#replay=".');
  try {
    return await unsqueeze(link.slice(at + SHARE_PREFIX.length).trim());
  } catch (e) {
    throw new Error('The link does not hold a replay this page can read.');
  }
}

// A replay file's text; throws an Error saying why not.
async function replayOfFile(file) {
  if (file.size > LONGEST_REPLAY) throw new Error(`${file.name} is too large to be a replay (${LONGEST_REPLAY / 1024 / 1024} MiB at most).`);
  try {
    return await file.text();
  } catch (e) {
    throw new Error(`${file.name} cannot be read.`);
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

// A downloaded run is the player's to keep: the browser lets its copy go.
$('save-replay').addEventListener('click', () => {
  if (!lastReplay) return;
  download(`shimmerquestling-${stamp()}.sqr`, new Blob([lastReplay], { type: 'text/plain' }));
  letLastRunGo();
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

