// The hall of fame on the page, when the page is served by the hall's
// service: "Submit to the hall" once a game has finished (the name is
// remembered in this browser); today's board first, then the standard board
// being played (?board=N) and the most played standard boards, each with its
// number and a "Play this board" link; the machine-paced runs apart, folded
// away; runs the hall witnessed live marked, and the boards shown with those
// alone when asked; and each listed run watched in the page's own replay viewer. Served
// without the service (any static host), the page shows no hall at all.
// Everything a player or the service wrote is put on the page as text, never as markup.
'use strict';

(() => {
  const NAME_KEY = 'shimmerquestling/hall-name';
  const NAME_MAX = 20;  // characters, as the service allows
  const MOST_PLAYED_SHOWN = 3;  // standard boards shown as tables; the next ones as links
  const MORE_LINKED = 20;
  const api = (path) => new URL(`api/${path}`, location.href).href;  // beside the page, wherever it is mounted
  // The longest the page waits for the hall's answer: the player is told, and the run stays kept.
  const SUBMIT_TIMEOUT = 30;  // seconds
  // A page once served by a hall keeps its finished runs for it, even opened offline.
  const SEEN_KEY = 'shimmerquestling/hall-seen';

  // The date of today's board: the day in UTC, as the game's own --daily takes it.
  const today = () => new Date().toISOString().slice(0, 10);

  if (typeof document === 'undefined') {  // under node's test runner: the rules alone
    module.exports = { answerSaid, boardPlayed, boardsShown, SUBMIT_TIMEOUT };
    return;
  }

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
    element('label', { htmlFor: 'hall-name', text: 'Your name ' }), nameField, submitButton,
    element('span', { className: 'hall-note', text: ` (the hall has ${SUBMIT_TIMEOUT} s to answer; the run stays in this browser until it is taken)` })]);
  const verdict = element('p', { id: 'hall-verdict', role: 'status' });
  // Runs kept in this browser that no hall has taken yet, and a replay of one
  // (a downloaded .sqr or a share link) to send.
  const keptList = element('ul', { id: 'kept-runs' });
  const keptNote = element('p', { id: 'kept-note' });
  const sqrField = element('input', { id: 'kept-file', type: 'file', accept: '.sqr', hidden: true });
  const linkField = element('input', { id: 'kept-link', type: 'text', placeholder: 'a share link', spellcheck: false });
  const keptName = element('input', { id: 'kept-name', type: 'text', maxLength: NAME_MAX * 2, autocomplete: 'nickname', spellcheck: false });
  const kept = element('section', { id: 'kept', hidden: true, ariaLabel: 'Runs not yet submitted' }, [
    element('h2', { text: 'Runs not yet submitted' }), keptNote, keptList]);
  // The name for the kept runs and for a replay sent from a file or a link.
  const sendOther = element('form', { id: 'kept-send' }, [
    element('label', { htmlFor: 'kept-name', text: 'Submit under the name ' }), keptName, ' ',
    element('button', { type: 'button', text: 'Submit a replay file\u2026', onclick: () => sqrField.click() }), sqrField,
    element('label', { htmlFor: 'kept-link', text: ' or a share link ' }), linkField,
    element('button', { type: 'submit', text: 'Submit the link' })]);
  // What the hall said of a run sent from the list, a file or a link: in
  // view beside the form, where the after-game panel (and its verdict) may be hidden.
  const sentVerdict = element('p', { id: 'hall-sent', role: 'status' });
  const boards = element('div', { id: 'hall-boards' });
  const witnessedOnly = element('input', { id: 'hall-witnessed', type: 'checkbox' });
  const filter = element('label', { className: 'hall-filter' }, [witnessedOnly, ' Witnessed runs only']);
  const section = element('section', { id: 'hall', hidden: true, ariaLabel: 'Hall of fame' }, [
    element('h2', { text: 'Hall of fame' }), form, verdict, sendOther, sentVerdict, filter, boards]);

  let finishedRun = '';
  let finishedKept = null;  // a promise of the number the finished run is kept under
  let reachable = false;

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
      // A run the hall witnessed live carries its mark in words.
      element('td', {}, [showTime(run.time), ...(run.witnessed ? [' ', element('span', { className: 'hall-witnessed', text: 'witnessed' })] : [])]),
      element('td', { text: run.date }),
      element('td', {}, [element('button', { type: 'button', className: 'hall-watch', text: 'Watch',
        ariaLabel: `Watch ${run.name}'s run, rank ${run.rank}`, onclick: () => watch(run.id) })]),
    ]));
    const body = rows.length ? rows : [element('tr', {}, [element('td', { colSpan: 5, text: 'No runs yet.' })])];
    const caption = [title];
    if (board.play) caption.push(' ', playLink(board.play, 'Play this board'));
    return element('table', { className: 'hall-board', id }, [
      element('caption', {}, caption),
      element('thead', {}, [element('tr', {}, ['Rank', 'Name', 'Time', 'Date', 'Replay'].map((h) => element('th', { text: h })))]),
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
      return boardTable(title, await fetchJson(witnessedOnly.checked ? `${path}?witnessed=1` : path), id);
    } catch (e) {
      return element('p', { text: `${title}: not available now (${e.message}).` });
    }
  }

  // The board being played (?board=N in the query `search`), if it names one.
  function boardPlayed(search = location.search) {
    const n = new URLSearchParams(search).get('board');
    return n !== null && /^(0|[1-9][0-9]{0,4})$/.test(n) && Number(n) <= 65535 ? Number(n) : null;
  }

  // The standard boards shown as tables (the one played first, then the
  // most played, MOST_PLAYED_SHOWN in all) and the next ones linked, of the
  // hall's index of boards, most played first.
  function boardsShown(played, index) {
    const shown = [];
    if (played !== null) shown.push(played);
    for (const b of index.standard) if (shown.length < MOST_PLAYED_SHOWN && !shown.includes(b.board)) shown.push(b.board);
    return { shown, more: index.standard.filter((b) => !shown.includes(b.board)).slice(0, MORE_LINKED) };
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
    const { shown, more } = boardsShown(played, index);
    for (const n of shown) out.push(await boardOrNote(`Board ${n}`, `${prefix}standard/${n}`, `${idPrefix}board-${n}`));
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
  // The boards with only the runs the hall witnessed live, or all.
  witnessedOnly.addEventListener('change', showBoards);

  // The name to submit under, remembered; '' (and the player told) when none is given.
  function playerName(out, field = nameField) {
    const name = field.value.normalize('NFC').trim();
    if (!name) {
      out.textContent = 'Give a name first.';
      field.focus();
      return '';
    }
    nameField.value = keptName.value = name;
    try {
      localStorage.setItem(NAME_KEY, name);
    } catch (e) { /* kept for this visit only */ }
    return name;
  }

  // Sends a replay's text to the hall: { taken, text } for the player. A hall
  // that does not answer within SUBMIT_TIMEOUT seconds is given up on.
  async function sendRun(replay, name) {
    const stop = new AbortController();
    const timer = setTimeout(() => stop.abort(), SUBMIT_TIMEOUT * 1000);
    try {
      const r = await fetch(api('runs'), {
        method: 'POST',
        headers: { 'Content-Type': 'application/json' },
        body: JSON.stringify({ name, compressed: await window.sqPage.squeeze(replay) }),
        signal: stop.signal,
      });
      return answerSaid(r.status, await json(r), r.headers.get('Retry-After'));
    } catch (err) {
      const why = stop.signal.aborted ? `no answer within ${SUBMIT_TIMEOUT} s` : err.message;
      return { taken: false, final: false, text: `The hall could not be reached (${why}). The run is kept in this browser and offered again when the hall can be reached.` };
    } finally {
      clearTimeout(timer);
    }
  }

  // The hall's answer to a submission (its status, its JSON, its
  // Retry-After): { taken, final (refused for good), text } for the player.
  function answerSaid(status, answer, retry) {
    if (status >= 200 && status < 300 && answer.verified) {
      let board = answer.boardNumber !== undefined ? `board ${answer.boardNumber}` : `the board of ${answer.board}`;
      if (answer.pace === 'machine') board += ' among runs at a machine\'s pace';
      return { taken: true, text: answer.listed
        ? `Verified: ${showTime(answer.time)}, rank ${answer.rank} on ${board}.`
        : `Verified: ${showTime(answer.time)}. Your best, ${showTime(answer.best.time)}, stays at rank ${answer.rank} on ${board}.` };
    }
    // The hall has this very run already (a submission whose answer was lost
    // on the way, or one sent twice): it is in the hall, so it is let go here.
    if (status === 409 && answer.error === 'duplicate')
      return { taken: true, text: `Taken before: ${answer.message || 'this run is already in the hall'}.` };
    // A hall that refused the run for good (not verified) will not take it later either.
    const final = status >= 400 && status < 500 && status !== 408 && status !== 429;
    return { taken: false, final, text: `Not taken: ${answer.message || `status ${status}`}${answer.rule ? ` (rule: ${answer.rule})` : ''}` +
      (retry ? ` Try again in ${retry} s.` : '') };
  }

  async function submit(e) {
    e.preventDefault();
    const name = playerName(verdict);
    if (!name) return;
    submitButton.disabled = true;
    verdict.textContent = 'The hall is checking the run...';
    const sent = await sendRun(finishedRun, name);
    verdict.textContent = sent.text;
    if (sent.taken) {
      form.hidden = true;
      const id = await finishedKept;
      if (id !== null && id !== undefined) await letRunGo(id);
      document.getElementById('dismiss').hidden = true;
      await showBoards();
    } else {
      submitButton.disabled = false;
    }
  }

  // The kept runs, each with its own Submit, Download and Discard; the run
  // of the game just finished is offered by the form instead.
  async function showKept() {
    const just = await finishedKept;
    const runs = (await keptRuns()).filter((r) => r.id !== just);
    keptList.replaceChildren(...runs.map((run) => {
      const said = element('span', { className: 'kept-verdict', role: 'status' });
      const what = runSummary(run);
      const li = element('li', {}, [element('span', { text: what + ' ' })]);
      const gone = async (text) => {
        await letRunGo(run.id);
        li.remove();
        kept.hidden = keptList.children.length === 0 && reachable;
        if (text) sentVerdict.textContent = text;
      };
      const send = element('button', { type: 'button', text: 'Submit', ariaLabel: `Submit the run of ${what}`, disabled: !reachable, onclick: async () => {
        const name = playerName(said, keptName);
        if (!name) return;
        send.disabled = true;
        said.textContent = 'The hall is checking the run...';
        const sent = await sendRun(run.replay, name);
        said.textContent = sent.text;
        if (sent.taken) await gone(sent.text); else send.disabled = false;
      } });
      li.append(send,
        element('button', { type: 'button', text: 'Download', ariaLabel: `Download the run of ${what}`, onclick: async () => {
          window.sqPage.download(run.replay, run.finishedAt);
          await gone('');
        } }),
        element('button', { type: 'button', text: 'Discard', ariaLabel: `Discard the run of ${what}`, onclick: () => gone('') }),
        said);
      return li;
    }));
    keptNote.textContent = reachable
      ? (runs.length ? 'These finished runs are kept in this browser; the hall can take them now.' : '')
      : 'The hall cannot be reached now. Finished runs are kept in this browser and offered here when it can be reached.';
    kept.hidden = runs.length === 0 && reachable;
  }

  // A replay chosen by the player (a file's text or a share link's) sent as the finished run is.
  async function sendOtherRun(textOf) {
    const name = playerName(sentVerdict, keptName);
    if (!name) return;
    let replay;
    try {
      replay = await textOf();
    } catch (e) {
      sentVerdict.textContent = e.message;
      return;
    }
    sentVerdict.textContent = 'The hall is checking the run...';
    const sent = await sendRun(replay, name);
    sentVerdict.textContent = sent.text;
    if (sent.taken) await letGoOfTaken(replay);
    await showBoards();
  }

  // A run the hall took from a file or a link waits no more: its copy kept
  // in this browser goes (the game just finished among them, whose form goes too).
  async function letGoOfTaken(replay) {
    const same = (text) => String(text).replace(/\r\n/g, '\n').trim() === String(replay).replace(/\r\n/g, '\n').trim();
    if (finishedRun && same(finishedRun)) {
      form.hidden = true;
      document.getElementById('dismiss').hidden = true;
    }
    for (const run of await keptRuns()) if (same(run.replay)) await letRunGo(run.id);
    await showKept();
  }
  sqrField.addEventListener('change', () => {
    const file = sqrField.files[0];
    sqrField.value = '';
    if (file) sendOtherRun(() => window.sqPage.replayOfFile(file));
  });
  sendOther.addEventListener('submit', (e) => {
    e.preventDefault();
    const link = linkField.value.trim();
    if (link) sendOtherRun(() => window.sqPage.replayOfLink(link));
  });

  document.addEventListener('sq-ended', async (e) => {
    if (e.detail.watched || !e.detail.replay || !finishedGame(e.detail.replay)) return;
    // A witnessed run is ranked by the hall already: the browser lets it go.
    // One the hall did not witness is offered as any finished run.
    if (window.sqLive && window.sqLive.active()) {
      verdict.textContent = 'The hall is checking the witnessed run...';
      const outcome = await window.sqLive.outcome();
      verdict.textContent = '';
      if (outcome.witnessed && outcome.status === 201) {
        verdict.textContent = window.sqLive.outcomeText(outcome);
        const id = await e.detail.kept;
        if (id !== null && id !== undefined) await letRunGo(id);
        document.getElementById('dismiss').hidden = true;
        if (!section.hidden) await showBoards();
        return;
      }
    }
    finishedRun = e.detail.replay;
    finishedKept = e.detail.kept;
    if (section.hidden) return;
    form.hidden = false;
    submitButton.disabled = false;
    document.getElementById('after').scrollIntoView({ block: 'nearest' });
  });
  form.addEventListener('submit', submit);
  // Keys typed into the name reach the field, not the game (which has ended anyway).
  nameField.addEventListener('keydown', (e) => e.stopPropagation());
  keptName.addEventListener('keydown', (e) => e.stopPropagation());
  linkField.addEventListener('keydown', (e) => e.stopPropagation());

  async function start() {
    const seen = (() => {
      try {
        return localStorage.getItem(SEEN_KEY) === '1';
      } catch (e) {
        return false;
      }
    })();
    // Offline, or the hall down: what is kept is shown with its Download and
    // Discard, and the player told it waits for the hall.
    const unreachable = async () => {
      if (!seen) return;
      (document.querySelector('main') || document.body).append(kept);
      await showKept();
    };
    try {
      // The hall marks every answer, this page's too; a static host does not,
      // and then nothing more is asked of it (a request for a path it lacks
      // would show as an error in the console).
      const page = await fetch(location.pathname + location.search, { method: 'HEAD', cache: 'no-store' });
      if (!page.headers.has('X-Shimmerquestling-Hall')) return await unreachable();
      const r = await fetch(api('health'));
      const health = await json(r);
      if (!r.ok || health.status !== 'ok') return await unreachable();  // no hall here: nothing shown
    } catch (e) {
      return await unreachable();
    }
    reachable = true;
    try {
      localStorage.setItem(SEEN_KEY, '1');
      nameField.value = keptName.value = localStorage.getItem(NAME_KEY) || '';
    } catch (e) { /* no storage: the name is typed each time */ }
    // The form stands in the panel under the picture, in view when a game ends.
    (document.getElementById('after') || section).append(form, verdict);
    (document.querySelector('main') || document.body).append(kept, section);
    section.hidden = false;
    if (finishedRun) form.hidden = false;
    if (window.sqLive) window.sqLive.offer();
    await showKept();
    await showBoards();
  }

  // Back online: the kept runs are offered again.
  window.addEventListener('online', () => { if (!reachable) start(); });

  window.sqHall = { ready: start(), showKept, timeout: SUBMIT_TIMEOUT };
})();
