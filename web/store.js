// The page's storage: its files (SCORES.DAT among them) in IndexedDB, the
// tabs' common lock of a file, and the best times' download and import.
'use strict';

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
// store "files", one record of the file's bytes per name; the kept runs are
// its store "runs"). Unlike local
// storage, what one tab commits there is what the next tab to look reads,
// which the tabs' lock relies on.
const DATABASE = 'shimmerquestling';
const FILES = 'files';
let database = null;

function openDatabase() {
  if (!database) {
    database = new Promise((resolve, reject) => {
      // Version 2 added the kept runs (runs.js) beside the files.
      const request = indexedDB.open(DATABASE, 2);
      request.onupgradeneeded = () => {
        const db = request.result;
        if (!db.objectStoreNames.contains(FILES)) db.createObjectStore(FILES);
        if (!db.objectStoreNames.contains(RUNS)) db.createObjectStore(RUNS, { autoIncrement: true });
      };
      request.onsuccess = () => {
        // A newer page in another tab upgrading the database is not held up by this one.
        request.result.onversionchange = () => { request.result.close(); database = null; };
        resolve(request.result);
      };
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

