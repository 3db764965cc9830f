// The hall of fame on the page, when the page is served by the hall's
// service: "Submit to the hall" once a game has finished (the name is
// remembered in this browser); today's board first, then the standard board
// being played (?board=N) and the most played standard boards, each with its
// number and a "Play this board" link; the machine-paced runs apart, folded
// away; and each listed run watched in the page's own replay viewer. Served
// without the service (any static host), the page shows no hall at all.
// Everything a player or the service wrote is put on the page as text, never as markup.
'use strict';

(() => {
  const NAME_KEY = 'shimmerquestling/hall-name';
  const NAME_MAX = 20;  // characters, as the service allows
  const MOST_PLAYED_SHOWN = 3;  // standard boards shown as tables; the next ones as links
  const MORE_LINKED = 20;
  const api = (path) => new URL(`api/${path}`, location.href).href;  // beside the page, wherever it is mounted

  // The date of today's board: the day in UTC, as the game's own --daily takes it.
  const today = () => new Date().toISOString().slice(0, 10);

  function element(tag, props = {}, children = []) {
    const e = document.createElement(tag);
    for (const [k, v] of Object.entries(props)) {
      if (k === 'text') e.textContent = v;
      else e[k] = v;
    }
    for (const c of children) e.append(c);
    return e;
  }

  const nameField = element('input', { id: 'hall-name', type: 'text', maxLength: NAME_MAX * 2, autocomplete: 'nickname', spellcheck: false });
  const submitButton = element('button', { id: 'hall-submit', type: 'submit', text: 'Submit to the hall' });
  const form = element('form', { id: 'hall-form', hidden: true }, [
    element('label', { htmlFor: 'hall-name', text: 'Your name ' }), nameField, submitButton]);
  const verdict = element('p', { id: 'hall-verdict', role: 'status' });
  const boards = element('div', { id: 'hall-boards' });
  const section = element('section', { id: 'hall', hidden: true, ariaLabel: 'Hall of fame' }, [
    element('h2', { text: 'Hall of fame' }), form, verdict, boards]);

  let finishedRun = '';

  function showTime(seconds) {
    return seconds >= 60 ? `${Math.floor(seconds / 60)} min ${seconds % 60} s` : `${seconds} s`;
  }

  async function json(response) {
    try {
      return await response.json();
    } catch (e) {
      return {};
    }
  }

  async function watch(id) {
    verdict.textContent = 'Fetching the run...';
    try {
      const r = await fetch(api(`runs/${id}`));
      if (!r.ok) throw new Error(`status ${r.status}`);
      window.sqPage.watch(await r.text());
    } catch (e) {
      verdict.textContent = `The run could not be fetched (${e.message}).`;
    }
  }

  // A link that plays a board in this page: ?board=N or ?daily=DATE, the
  // rest of the page's address kept.
  function playLink(play, text) {
    const url = new URL(location.href);
    url.searchParams.delete('board');
    url.searchParams.delete('daily');
    for (const [k, v] of new URLSearchParams(play)) url.searchParams.set(k, v);
    return element('a', { className: 'hall-play', href: url.href, text });
  }

  function boardTable(title, board, id) {
    const rows = board.runs.map((run) => element('tr', {}, [
      element('td', { text: String(run.rank) }),
      element('td', { className: 'hall-player', text: run.name }),
      element('td', { text: showTime(run.time) }),
      element('td', { text: run.date }),
      element('td', {}, [element('button', { type: 'button', className: 'hall-watch', text: 'Watch', onclick: () => watch(run.id) })]),
    ]));
    const body = rows.length ? rows : [element('tr', {}, [element('td', { colSpan: 5, text: 'No runs yet.' })])];
    const caption = [title];
    if (board.play) caption.push(' ', playLink(board.play, 'Play this board'));
    return element('table', { className: 'hall-board', id }, [
      element('caption', {}, caption),
      element('thead', {}, [element('tr', {}, ['Rank', 'Name', 'Time', 'Date', ''].map((h) => element('th', { text: h })))]),
      element('tbody', {}, body)]);
  }

  async function fetchJson(path) {
    const r = await fetch(api(path));
    if (!r.ok) throw new Error(`status ${r.status}`);
    return r.json();
  }

  // One board's table, or a line saying why it is not there.
  async function boardOrNote(title, path, id) {
    try {
      return boardTable(title, await fetchJson(path), id);
    } catch (e) {
      return element('p', { text: `${title}: not available now (${e.message}).` });
    }
  }

  // The board being played (?board=N), if the address names one.
  function boardPlayed() {
    const n = new URLSearchParams(location.search).get('board');
    return n !== null && /^(0|[1-9][0-9]{0,4})$/.test(n) && Number(n) <= 65535 ? Number(n) : null;
  }

  // Today's board (or the date being played), the board being played, the
  // most played boards, links to the next ones: people's or machines' (`prefix`).
  async function boardsOf(prefix, date, idPrefix) {
    const dailyTitle = date === today() ? `Today's board, ${date}` : `The board of ${date}`;
    const out = [await boardOrNote(dailyTitle, `${prefix}daily/${date}`, `${idPrefix}daily`)];
    let index = { standard: [] };
    try {
      index = await fetchJson(prefix.replace(/\/$/, ''));
    } catch (e) {
      out.push(element('p', { text: `The standard boards: not available now (${e.message}).` }));
    }
    const played = boardPlayed();
    const shown = [];
    if (played !== null) shown.push(played);
    for (const b of index.standard) if (shown.length < MOST_PLAYED_SHOWN && !shown.includes(b.board)) shown.push(b.board);
    for (const n of shown) out.push(await boardOrNote(`Board ${n}`, `${prefix}standard/${n}`, `${idPrefix}board-${n}`));
    const more = index.standard.filter((b) => !shown.includes(b.board)).slice(0, MORE_LINKED);
    if (more.length) {
      const links = [];
      for (const b of more) links.push(' ', playLink(b.play, `Board ${b.board}`), ` (${b.runs})`);
      out.push(element('p', { className: 'hall-more' }, ['More boards played:', ...links]));
    }
    if (!index.standard.length && played === null) out.push(element('p', { text: 'No standard board has runs yet.' }));
    return out;
  }

  async function showBoards() {
    // The board of the date being played (?daily=DATE), else today's.
    const date = (window.sqDaily && window.sqDaily.date()) || today();
    const people = await boardsOf('boards/', date, 'hall-');
    const machines = element('details', { id: 'hall-machines' }, [
      element('summary', { text: 'Runs at a machine\'s pace, ranked apart' }),
      ...(await boardsOf('boards/machine/', date, 'hall-machine-'))]);
    boards.replaceChildren(...people, machines);
  }

  // A run the hall may rank: a standard game that finished (the end line gives a time).
  function finishedGame(replay) {
    const end = replay.trim().split('\n').pop().split(' ');
    return end[0] === 'end' && end[2] !== undefined && end[2] !== '-';
  }

  async function submit(e) {
    e.preventDefault();
    const name = nameField.value.normalize('NFC').trim();
    if (!name) {
      verdict.textContent = 'Give a name first.';
      return;
    }
    localStorage.setItem(NAME_KEY, name);
    submitButton.disabled = true;
    verdict.textContent = 'The hall is checking the run...';
    try {
      const r = await fetch(api('runs'), {
        method: 'POST',
        headers: { 'Content-Type': 'application/json' },
        body: JSON.stringify({ name, compressed: await window.sqPage.squeeze(finishedRun) }),
      });
      const answer = await json(r);
      if (r.ok && answer.verified) {
        let board = answer.boardNumber !== undefined ? `board ${answer.boardNumber}` : `the board of ${answer.board}`;
        if (answer.pace === 'machine') board += ' among runs at a machine\'s pace';
        verdict.textContent = answer.listed
          ? `Verified: ${showTime(answer.time)}, rank ${answer.rank} on ${board}.`
          : `Verified: ${showTime(answer.time)}. Your best, ${showTime(answer.best.time)}, stays at rank ${answer.rank} on ${board}.`;
        form.hidden = true;
        await showBoards();
      } else {
        const retry = r.headers.get('Retry-After');
        verdict.textContent = `Not taken: ${answer.message || `status ${r.status}`}${answer.rule ? ` (rule: ${answer.rule})` : ''}` +
          (retry ? ` Try again in ${retry} s.` : '');
        submitButton.disabled = false;
      }
    } catch (err) {
      verdict.textContent = `The hall could not be reached (${err.message}).`;
      submitButton.disabled = false;
    }
  }

  document.addEventListener('sq-ended', (e) => {
    if (section.hidden || e.detail.watched || !e.detail.replay || !finishedGame(e.detail.replay)) return;
    finishedRun = e.detail.replay;
    form.hidden = false;
    submitButton.disabled = false;
  });
  form.addEventListener('submit', submit);
  // Keys typed into the name reach the field, not the game (which has ended anyway).
  nameField.addEventListener('keydown', (e) => e.stopPropagation());

  async function start() {
    try {
      // The hall marks every answer, this page's too; a static host does not,
      // and then nothing more is asked of it (a request for a path it lacks
      // would show as an error in the console).
      const page = await fetch(location.pathname + location.search, { method: 'HEAD', cache: 'no-store' });
      if (!page.headers.has('X-Shimmerquestling-Hall')) return;
      const r = await fetch(api('health'));
      const health = await json(r);
      if (!r.ok || health.status !== 'ok') return;  // no hall here: nothing shown
    } catch (e) {
      return;
    }
    nameField.value = localStorage.getItem(NAME_KEY) || '';
    (document.querySelector('main') || document.body).append(section);
    section.hidden = false;
    await showBoards();
  }

  window.sqHall = { ready: start() };
})();
