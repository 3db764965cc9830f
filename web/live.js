// A witnessed run (docs/hall.md, "The page's client"): the hall deals the
// board, the page reloads to play it and sends each replay line over the
// run's WebSocket as the game makes it, resumes a dropped connection, and
// says at once when the hall does not witness the run, which then plays on
// as an ordinary game. The token goes only in the socket's first message.
'use strict';

(() => {
  const DEAL_KEY = 'shimmerquestling/live';  // sessionStorage: the deal, across the reload that plays it
  const NAME_KEY = 'shimmerquestling/hall-name';
  const WAIT = 30;  // seconds for the deal, and for the outcome once the game is over

  // --- The rules (node's test runner reads these alone) ----------------------

  function socketAddress(pageHref, id) {
    const url = new URL(`api/live/${id}/events`, pageHref);
    url.protocol = url.protocol === 'https:' ? 'wss:' : 'ws:';
    url.search = url.hash = '';
    return url.href;
  }

  // The deal's board as the program takes it, { number } or { date }, or null.
  function dealtBoard(deal) {
    const b = (deal && deal.board) || {};
    if (b.kind === 'standard' && Number.isInteger(b.number) && b.number >= 0 && b.number <= 65535 &&
        b.line === `board standard ${b.number}`) return { number: b.number };
    if (b.kind === 'daily' && /^\d{4}-\d{2}-\d{2}$/.test(b.date) && b.line === `board daily ${b.date}`) return { date: b.date };
    return null;
  }

  // A message of the hall: { ack }, { greeting: lines taken }, { ended: outcome },
  // { refused: status, outcome, message }, or null.
  function readAnswer(text) {
    let m;
    try {
      m = JSON.parse(text);
    } catch (e) {
      return null;
    }
    if (!m || typeof m !== 'object') return null;
    if (m.ended === true) return { ended: m };
    if (Number.isInteger(m.ack)) return { ack: m.ack };
    if (typeof m.run === 'string' && Number.isInteger(m.lines)) return { greeting: m.lines };
    if (!Number.isInteger(m.status)) return null;
    return { refused: m.status, outcome: m.outcome && m.outcome.ended === true ? m.outcome : null, message: String(m.message || m.error || '') };
  }

  const boardName = (b) => (b.date ? `the board of ${b.date}` : `standard board ${b.number}`);

  function outcomeText(o, board) {
    if (!o.witnessed) {
      return `Not witnessed: ${o.reason || o.message || 'the hall did not say why'}${o.rule ? ` (rule: ${o.rule})` : ''}. ` +
        'The game goes on as an ordinary run: its replay stays in this browser, and may be submitted to the hall.';
    }
    const r = o.result || {};
    if (o.status !== 201) return `Witnessed, but the hall could not rank the run: ${r.message || `status ${o.status}`}`;
    const on = r.boardNumber !== undefined ? `board ${r.boardNumber}` : r.board ? `the board of ${r.board}` : boardName(board);
    const among = r.witnessedRank !== undefined ? `, rank ${r.witnessedRank} among witnessed runs` : '';
    return r.listed === false && r.best
      ? `Witnessed: ${showTime(r.time)}. Your best, ${showTime(r.best.time)}, stays at rank ${r.rank} on ${on}${among}.`
      : `Witnessed: ${showTime(r.time)}, rank ${r.rank} on ${on}${among}.`;
  }

  if (typeof document === 'undefined') {
    module.exports = { socketAddress, dealtBoard, readAnswer, outcomeText };
    return;
  }

  // --- The page's side ---------------------------------------------------------

  const make = (tag, props, children = []) => {
    const e = Object.assign(document.createElement(tag), props);
    e.append(...children);
    return e;
  };
  const note = make('p', { id: 'live-note', role: 'status' });
  const alert = make('p', { id: 'live-alert', role: 'alert' });
  $('status').after(note, alert);
  const nameField = make('input', { id: 'live-name', type: 'text', maxLength: 40, autocomplete: 'nickname', spellcheck: false });
  const button = make('button', { id: 'live-play', type: 'submit', textContent: 'Play a witnessed run' });
  const form = make('form', { id: 'live-form', hidden: true }, [
    make('label', { htmlFor: 'live-name', textContent: 'Name for a witnessed run ' }), nameField, ' ', button]);
  nameField.addEventListener('keydown', (e) => e.stopPropagation());

  let run = null;  // { deal, board, lines, sent, acked, socket, state, outcome }
  let settle;
  const outcome = new Promise((resolve) => { settle = resolve; });

  function over(result) {
    if (run.state === 'over') return;
    run.state = 'over';
    run.outcome = result;
    if (run.socket) {
      run.socket.onclose = null;
      run.socket.close();
    }
    // A witnessed run's rank is said by hall.js with the finished game.
    note.textContent = result.witnessed && !$('hall-verdict') ? outcomeText(result, run.board) : '';
    if (!result.witnessed) alert.textContent = outcomeText(result, run.board);
    settle(result);
  }

  function sendWaiting() {
    while (run.state === 'playing' && run.sent < run.lines.length) run.socket.send(run.lines[run.sent++]);
  }

  // True once the hall greets the token; the lines it lacks are sent then.
  function connect() {
    return new Promise((resolve) => {
      const socket = run.socket = new WebSocket(socketAddress(location.href, run.deal.id));
      let greeted = false;
      const timer = setTimeout(() => socket.close(), 10000);
      socket.onopen = () => socket.send(JSON.stringify({ token: run.deal.token }));
      socket.onmessage = (e) => {
        const a = readAnswer(e.data) || {};
        if (a.greeting !== undefined && !greeted) {
          greeted = true;
          clearTimeout(timer);
          run.sent = Math.min(a.greeting, run.lines.length);
          run.acked = a.greeting;
          run.state = 'playing';
          resolve(true);
          sendWaiting();
        } else if (a.ack !== undefined) {
          run.acked = a.ack;
        } else if (a.ended) {
          over(a.ended);
          resolve(false);
        } else if (a.refused !== undefined) {
          over(a.outcome || { witnessed: false, reason: `the hall refused the run's connection (${a.message || `status ${a.refused}`})` });
          resolve(false);
        }
      };
      socket.onclose = () => {
        clearTimeout(timer);
        if (!greeted) resolve(false);
        else if (run.socket === socket) dropped();
      };
    });
  }

  // Tried again each second within the hall's resume window; lines made meanwhile wait.
  async function dropped() {
    if (run.state !== 'playing') return;
    run.state = 'dropped';
    const until = Date.now() + (run.deal.resumeSeconds || 15) * 1000;
    note.textContent = 'The connection to the hall was lost: trying again (the run stays witnessed if it is back in time).';
    while (Date.now() < until) {
      await new Promise((r) => setTimeout(r, 1000));
      if (run.state !== 'dropped') return;
      if (await connect()) {
        note.textContent = `Back in touch with the hall: the witnessed run on ${boardName(run.board)} goes on.`;
        return;
      }
    }
    over({ witnessed: false, rule: 'live-dropped', reason: `the connection to the hall was lost and not resumed within ${run.deal.resumeSeconds} s` });
  }

  // Before the program starts, so that its start line leaves as it is made:
  // the deal this tab was reloaded for, taken (a reload plays an ordinary game).
  async function begin() {
    let deal = null;
    try {
      deal = JSON.parse(sessionStorage.getItem(DEAL_KEY));
      sessionStorage.removeItem(DEAL_KEY);
    } catch (e) { /* none */ }
    const board = dealtBoard(deal);
    if (!board || typeof deal.id !== 'string' || typeof deal.token !== 'string') return;
    run = { deal, board, lines: [], sent: 0, acked: 0, socket: null, state: 'connecting', outcome: null };
    note.textContent = `Connecting to the hall for a witnessed run on ${boardName(board)}...`;
    if (await connect()) note.textContent = `A witnessed run on ${boardName(board)}: the hall sees each key arrive as you play.`;
    else over({ witnessed: false, reason: 'the hall could not be reached to witness the run' });
  }

  form.addEventListener('submit', async (e) => {
    e.preventDefault();
    const name = nameField.value.normalize('NFC').trim();
    if (!name) {
      alert.textContent = 'Give a name for the witnessed run first.';
      nameField.focus();
      return;
    }
    try {
      localStorage.setItem(NAME_KEY, name);
    } catch (err) { /* kept for this visit only */ }
    button.disabled = true;
    alert.textContent = '';
    note.textContent = 'Asking the hall to deal a board...';
    try {
      const r = await fetch(new URL('api/live', location.href), {
        method: 'POST', headers: { 'Content-Type': 'application/json' },
        body: JSON.stringify({ name, board: 'standard' }), signal: AbortSignal.timeout(WAIT * 1000),
      });
      const answer = await r.json().catch(() => ({}));
      if (r.status !== 201 || !dealtBoard(answer)) throw new Error(answer.message || `status ${r.status}`);
      sessionStorage.setItem(DEAL_KEY, JSON.stringify(answer));
      // The dealt board, not one the address names; the other options stay.
      const url = new URL(location.href);
      url.searchParams.delete('board');
      url.searchParams.delete('daily');
      url.hash = '';
      location.replace(url.pathname + url.search.replace(/=(&|$)/g, '$1'));
    } catch (err) {
      alert.textContent = `The hall did not deal a witnessed run (${err.name === 'TimeoutError' ? `no answer within ${WAIT} s` : err.message}).`;
      note.textContent = '';
      button.disabled = false;
    }
  });

  window.sqLive = {
    ready: begin(),
    offer() {  // once the page knows its hall (hall.js)
      try {
        nameField.value = localStorage.getItem(NAME_KEY) || '';
      } catch (e) { /* typed each time */ }
      $('controls').append(form);
      form.hidden = false;
    },
    line(text) {  // as soon as the program makes it (Module.page.replayLine)
      if (!run || run.state === 'over') return;
      run.lines.push(text);
      sendWaiting();
    },
    board: () => (run ? run.board : null),  // the dealt board while a run is on
    active: () => run !== null,
    outcomeText: (o) => outcomeText(o, run.board),
    // The outcome; no word within WAIT s of the game's end is not witnessed.
    outcome: () => Promise.race([outcome, new Promise((r) => setTimeout(r, WAIT * 1000))]).then((o) => {
      if (!o) over({ witnessed: false, reason: `the hall gave no outcome within ${WAIT} s of the game's end` });
      return run.outcome;
    }),
  };
})();
