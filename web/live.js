// A witnessed run: the hall deals the board (POST api/live) and the page
// sends each line of the replay over a WebSocket as the game makes it, so
// that the hall's own clock sees the run being played. The deal is kept in
// session storage across the reload that starts the program on the dealt
// board; the token goes only in the socket's first message, never in an
// address. Each line is answered {"ack": N}; the line that ends the run
// (the end line, or one the hall judges not witnessed) is answered with how
// it ended, which the player is told at once. A dropped connection is
// resumed within the hall's resumeSeconds from the line the hall says it
// has. A run the hall did not witness goes on as an ordinary game, its
// replay kept in this browser like any finished run.
'use strict';

(() => {
  const DEAL_KEY = 'shimmerquestling/live';      // sessionStorage: the deal, across the reload that plays it
  const NAME_KEY = 'shimmerquestling/hall-name';  // the name the hall's form remembers too
  const NAME_MAX = 20;
  const ANSWER_TIMEOUT = 30;  // seconds the page waits for the deal and for the run's outcome
  const GREETING_TIMEOUT = 10;
  const RETRY_GAP = 1;  // seconds between tries to resume a dropped connection

  // --- The rules (pure, under node's test runner too) ----------------------

  // The socket's address for run `id`, beside the page as the hall's API is.
  function socketAddress(pageHref, id) {
    const url = new URL(`api/live/${id}/events`, pageHref);
    url.protocol = url.protocol === 'https:' ? 'wss:' : 'ws:';
    url.hash = '';
    url.search = '';
    return url.href;
  }

  // The board a deal's answer names, as the program takes it: { number } or
  // { date }; null when the answer holds no board this page can play.
  function dealtBoard(deal) {
    const b = deal && deal.board;
    if (!b) return null;
    if (b.kind === 'standard' && Number.isInteger(b.number) && b.number >= 0 && b.number <= 65535 &&
        b.line === `board standard ${b.number}`) return { number: b.number };
    if (b.kind === 'daily' && /^\d{4}-\d{2}-\d{2}$/.test(b.date) && b.line === `board daily ${b.date}`) return { date: b.date };
    return null;
  }

  // What one message of the hall says: { ack: N }, { greeting: lines },
  // { ended: outcome }, or { refused: status, outcome, message }; null for
  // anything else.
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
    if (Number.isInteger(m.status)) {
      const outcome = m.outcome && m.outcome.ended === true ? m.outcome : null;
      return { refused: m.status, outcome, message: String(m.message || m.error || '') };
    }
    return null;
  }

  // A board as the player reads it.
  function boardName(board) {
    return board.date ? `the board of ${board.date}` : `standard board ${board.number}`;
  }

  const time = (s) => (typeof showTime === 'function' ? showTime(s) : `${Math.round(Number(s) || 0)} s`);

  // What the player is told of a run's outcome.
  function outcomeText(outcome, board) {
    if (outcome.witnessed) {
      const r = outcome.result || {};
      const on = r.boardNumber !== undefined ? `board ${r.boardNumber}` : r.board ? `the board of ${r.board}` : boardName(board);
      const among = r.witnessedRank !== undefined ? `, rank ${r.witnessedRank} among witnessed runs` : '';
      if (outcome.status !== 201) return `Witnessed, but the hall could not rank the run: ${r.message || `status ${outcome.status}`}`;
      return r.listed === false && r.best
        ? `Witnessed: ${time(r.time)}. Your best, ${time(r.best.time)}, stays at rank ${r.rank} on ${on}${among}.`
        : `Witnessed: ${time(r.time)}, rank ${r.rank} on ${on}${among}.`;
    }
    const why = outcome.reason || outcome.message || 'the hall did not say why';
    return `Not witnessed: ${why}${outcome.rule ? ` (rule: ${outcome.rule})` : ''}. ` +
      'The game goes on as an ordinary run: its replay stays in this browser, and may be submitted to the hall.';
  }

  if (typeof document === 'undefined') {
    module.exports = { socketAddress, dealtBoard, readAnswer, outcomeText };
    return;
  }

  // --- The page's side ---------------------------------------------------------

  const api = (path) => new URL(`api/${path}`, location.href).href;
  const element = (tag, props = {}, children = []) => {
    const e = Object.assign(document.createElement(tag), props);
    e.append(...children);
    return e;
  };
  // What the run does, politely; that it is not witnessed, at once.
  const note = element('p', { id: 'live-note', role: 'status' });
  const alert = element('p', { id: 'live-alert', role: 'alert' });
  const status = document.getElementById('status');
  if (status) status.after(note, alert);

  const nameField = element('input', { id: 'live-name', type: 'text', maxLength: NAME_MAX * 2, autocomplete: 'nickname', spellcheck: false });
  const button = element('button', { id: 'live-play', type: 'submit', textContent: 'Play a witnessed run' });
  const form = element('form', { id: 'live-form', hidden: true, ariaLabel: 'A witnessed run' }, [
    element('label', { htmlFor: 'live-name', textContent: 'Name for a witnessed run ' }), nameField, ' ', button]);
  nameField.addEventListener('keydown', (e) => e.stopPropagation());

  // The run being played: null, or { deal, board, lines, sent, acked,
  // socket, state: 'connecting' | 'playing' | 'dropped' | 'over', outcome }.
  let run = null;
  let settle = null;  // resolves `outcome` once the run is over
  const outcome = new Promise((resolve) => { settle = resolve; });

  function over(result) {
    if (!run || run.state === 'over') return;
    run.state = 'over';
    run.outcome = result;
    if (run.socket) run.socket.onclose = null;
    try {
      if (run.socket) run.socket.close();
    } catch (e) { /* already closed */ }
    // A witnessed run's rank is said with the finished game (hall.js).
    note.textContent = '';
    if (!result.witnessed) alert.textContent = outcomeText(result, run.board);
    settle(result);
  }

  function sendWaiting() {
    while (run.state === 'playing' && run.sent < run.lines.length) run.socket.send(run.lines[run.sent++]);
  }

  // Opens the run's socket and presents the token; resolves true once the
  // hall greets it (the lines it has already taken are not sent again).
  function connect() {
    return new Promise((resolve) => {
      let socket;
      try {
        socket = new WebSocket(socketAddress(location.href, run.deal.id));
      } catch (e) {
        resolve(false);
        return;
      }
      run.socket = socket;
      let greeted = false;
      const timer = setTimeout(() => { if (!greeted) socket.close(); }, GREETING_TIMEOUT * 1000);
      socket.onopen = () => socket.send(JSON.stringify({ token: run.deal.token }));
      socket.onmessage = (e) => {
        const a = readAnswer(e.data);
        if (!a) return;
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
        } else if (a.refused !== undefined) {
          clearTimeout(timer);
          over(a.outcome || { witnessed: false, rule: '', reason: `the hall refused the run's connection (${a.message || `status ${a.refused}`})` });
          resolve(false);
        }
      };
      socket.onclose = () => {
        clearTimeout(timer);
        if (!greeted) {
          resolve(false);
          return;
        }
        if (run.socket === socket) dropped();
      };
    });
  }

  // The connection was lost mid-run: tried again until the hall's resume
  // window closes. Lines the game makes meanwhile wait, and go once it is back.
  async function dropped() {
    if (run.state !== 'playing') return;
    run.state = 'dropped';
    const until = Date.now() + (Number(run.deal.resumeSeconds) || 15) * 1000;
    note.textContent = 'The connection to the hall was lost: trying again (the run stays witnessed if it is back in time).';
    while (run.state === 'dropped' && Date.now() < until) {
      await new Promise((r) => setTimeout(r, RETRY_GAP * 1000));
      if (run.state !== 'dropped') return;
      if (await connect()) {
        note.textContent = `Back in touch with the hall: the witnessed run on ${boardName(run.board)} goes on.`;
        return;
      }
    }
    over({ witnessed: false, rule: 'live-dropped', reason: `the connection to the hall was lost and could not be resumed within ${run.deal.resumeSeconds} s` });
  }

  // A line of the replay, as soon as the program makes it (Module.page.replayLine).
  function line(text) {
    if (!run || run.state === 'over') return;
    run.lines.push(text);
    if (run.state === 'playing') sendWaiting();
  }

  // The deal this page was reloaded to play, taken out of session storage
  // (a reload after it plays an ordinary game); null when there is none.
  function takeDeal() {
    try {
      const text = sessionStorage.getItem(DEAL_KEY);
      sessionStorage.removeItem(DEAL_KEY);
      return text ? JSON.parse(text) : null;
    } catch (e) {
      return null;
    }
  }

  // Before the program starts: a dealt run is connected, so that its start
  // line reaches the hall as it is made.
  async function begin() {
    const deal = takeDeal();
    const board = dealtBoard(deal);
    if (!deal || !board || typeof deal.id !== 'string' || typeof deal.token !== 'string') return;
    run = { deal, board, lines: [], sent: 0, acked: 0, socket: null, state: 'connecting', outcome: null };
    note.textContent = `Connecting to the hall for a witnessed run on ${boardName(board)}...`;
    if (await connect()) {
      note.textContent = `A witnessed run on ${boardName(board)}: the hall sees each key arrive as you play.`;
    } else if (run.state !== 'over') {
      over({ witnessed: false, rule: '', reason: 'the hall could not be reached to witness the run' });
    }
  }

  // The player asks for a run: the hall deals it, and the page reloads to play it.
  async function deal(e) {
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
    const stop = new AbortController();
    const timer = setTimeout(() => stop.abort(), ANSWER_TIMEOUT * 1000);
    try {
      const r = await fetch(api('live'), {
        method: 'POST', headers: { 'Content-Type': 'application/json' },
        body: JSON.stringify({ name, board: 'standard' }), signal: stop.signal,
      });
      const answer = await r.json().catch(() => ({}));
      if (r.status !== 201 || !dealtBoard(answer)) throw new Error(answer.message || `status ${r.status}`);
      sessionStorage.setItem(DEAL_KEY, JSON.stringify(answer));
      note.textContent = `Dealt ${boardName(dealtBoard(answer))}: starting the game...`;
      location.replace(location.pathname);  // the dealt board, not one the address names
    } catch (err) {
      const why = stop.signal.aborted ? `no answer within ${ANSWER_TIMEOUT} s` : err.message;
      alert.textContent = `The hall did not deal a witnessed run (${why}).`;
      note.textContent = '';
      button.disabled = false;
    } finally {
      clearTimeout(timer);
    }
  }
  form.addEventListener('submit', deal);

  // Offered once the page knows its hall (hall.js).
  function offer() {
    try {
      nameField.value = localStorage.getItem(NAME_KEY) || '';
    } catch (e) { /* typed each time */ }
    const controls = document.getElementById('controls');
    if (controls) controls.append(form);
    form.hidden = false;
  }

  window.sqLive = {
    ready: begin(),
    offer,
    line,
    // The dealt board while a run is on ({ number } or { date }), else null.
    board: () => (run ? run.board : null),
    active: () => run !== null,
    outcomeText: (o) => outcomeText(o, run ? run.board : { number: 0 }),
    // The run's outcome once the hall said it, or after ANSWER_TIMEOUT s
    // with the game over and no word: not witnessed.
    outcome: () => Promise.race([outcome, new Promise((r) => setTimeout(r, ANSWER_TIMEOUT * 1000))]).then((o) => {
      if (!o) over({ witnessed: false, rule: '', reason: `the hall gave no outcome within ${ANSWER_TIMEOUT} s of the game's end` });
      return run.outcome;
    }),
    // For tests: how far the run has got.
    state: () => (run ? { state: run.state, lines: run.lines.length, sent: run.sent, acked: run.acked } : null),
  };
})();
