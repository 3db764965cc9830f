// Finished runs: what a replay's text says about its run (its time, its
// board), how a time is said to the player, and the runs kept in the
// browser until the player lets them go (submitted to the hall, downloaded
// or dismissed), so that a hall that is down, offline or slow loses none.
'use strict';

// The end line's words of a replay: ['end', status, time or '-', hash], or [].
function endWords(replay) {
  const lines = String(replay || '').trim().split('\n');
  const words = lines[lines.length - 1].trim().split(' ');
  return words[0] === 'end' && words.length >= 3 ? words : [];
}

// A run the hall may rank: a game that finished, whose end line gives its time.
function finishedGame(replay) {
  const end = endWords(replay);
  return end.length > 0 && /^\d+$/.test(end[2]);
}

// The board a run was played on, as the player reads it.
function boardOf(replay) {
  const text = String(replay || '');
  const daily = /^board daily (\d{4}-\d{2}-\d{2})$/m.exec(text);
  if (daily) return `the board of ${daily[1]}`;
  const standard = /^board standard (\d+)$/m.exec(text);
  return standard ? `standard board ${standard[1]}` : 'the standard board';
}

// What the player reads for a run's time in whole seconds: "45 s", "1 min 0 s".
function showTime(seconds) {
  const s = Math.max(0, Math.round(Number(seconds) || 0));
  return s >= 60 ? `${Math.floor(s / 60)} min ${s % 60} s` : `${s} s`;
}

// A kept run as the page lists it: its time, its board and when it finished.
function runSummary(run) {
  const end = endWords(run.replay);
  const when = new Date(run.finishedAt);
  const at = isNaN(when) ? '' : `, finished ${when.toLocaleString()}`;
  return `${finishedGame(run.replay) ? showTime(Number(end[2])) : 'no time'} on ${boardOf(run.replay)}${at}`;
}

// --- Kept in the browser ----------------------------------------------------

// The page's database (store.js) holds the kept runs in its object store
// "runs", one record { replay, finishedAt } per run under a number of its own.
const RUNS = 'runs';

function runsRequest(mode, act) {
  return openDatabase().then((db) => new Promise((resolve, reject) => {
    const t = db.transaction(RUNS, mode, mode === 'readwrite' ? { durability: 'strict' } : undefined);
    const request = act(t.objectStore(RUNS));
    let result;
    request.onsuccess = () => { result = request.result; };
    t.oncomplete = () => resolve(result);
    t.onerror = () => reject(t.error);
    t.onabort = () => reject(t.error);
  }));
}

// Keeps a finished run; resolves to its number (null when the browser would not keep it).
function keepRun(replay) {
  return runsRequest('readwrite', (s) => s.add({ replay, finishedAt: Date.now() })).catch(() => null);
}

// Every kept run, oldest first: [{ id, replay, finishedAt }].
async function keptRuns() {
  try {
    const [ids, runs] = await Promise.all([runsRequest('readonly', (s) => s.getAllKeys()),
      runsRequest('readonly', (s) => s.getAll())]);
    return runs.map((r, i) => ({ id: ids[i], replay: r.replay, finishedAt: r.finishedAt }));
  } catch (e) {
    return [];
  }
}

// Lets a kept run go (submitted, downloaded or dismissed).
function letRunGo(id) {
  return runsRequest('readwrite', (s) => s.delete(id)).then(() => true, () => false);
}

if (typeof module !== 'undefined') module.exports = { endWords, finishedGame, boardOf, showTime, runSummary };
