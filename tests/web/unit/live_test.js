// A witnessed run's rules in the page (web/live.js): the socket's address,
// the board a deal names, what each message of the hall says, and what the
// player is told of the outcome.
'use strict';
const test = require('node:test');
const assert = require('node:assert');
global.showTime = require('../../../web/runs.js').showTime;
const { socketAddress, dealtBoard, readAnswer, outcomeText } = require('../../../web/live.js');

const ID = '0123456789abcdef0123456789abcdef';

test('the socket is beside the page, on ws: or wss: as the page is, with no query or fragment', () => {
  const cases = [
    ['http://127.0.0.1:8080/', `ws://127.0.0.1:8080/api/live/${ID}/events`],
    ['https://hall.example/?board=7#replay=abc', `wss://hall.example/api/live/${ID}/events`],
    ['https://hall.example/sq/index.html?daily', `wss://hall.example/sq/api/live/${ID}/events`],
  ];
  for (const [page, want] of cases) assert.strictEqual(socketAddress(page, ID), want, page);
});

test('a deal names a standard board by number or a date, its line agreeing; anything else is no board', () => {
  const standard = (number, line = `board standard ${number}`) => ({ board: { kind: 'standard', number, line } });
  const cases = [
    [standard(4242), { number: 4242 }],
    [standard(0), { number: 0 }],
    [standard(65535), { number: 65535 }],
    [{ board: { kind: 'daily', date: '2026-12-31', line: 'board daily 2026-12-31' } }, { date: '2026-12-31' }],
    [standard(65536), null],
    [standard(-1), null],
    [standard('42', 'board standard 42'), null],
    [standard(42, 'board standard 43'), null],
    [{ board: { kind: 'daily', date: '2026-12-31\nkey', line: 'board daily 2026-12-31\nkey' } }, null],
    [{ board: { kind: 'custom', line: 'board custom' } }, null],
    [{}, null],
    [null, null],
  ];
  for (const [deal, want] of cases) assert.deepStrictEqual(dealtBoard(deal), want, JSON.stringify(deal));
});

test('each message of the hall is read for what it is', () => {
  const ended = { ended: true, witnessed: false, rule: 'live-drift', reason: 'r' };
  const cases = [
    ['{"ack":12}', { ack: 12 }],
    [`{"run":"${ID}","lines":40,"state":"playing"}`, { greeting: 40 }],
    [JSON.stringify({ ...ended, ack: 13, taken: false }), { ended: { ...ended, ack: 13, taken: false } }],
    ['{"error":"no-run","message":"there is no live run","status":404}', { refused: 404, outcome: null, message: 'there is no live run' }],
    [JSON.stringify({ error: 'over', outcome: ended, status: 410 }), { refused: 410, outcome: ended, message: 'over' }],
    ['{"ack":"12"}', null],
    ['not json', null],
    ['null', null],
    ['[1]', null],
  ];
  for (const [text, want] of cases) assert.deepStrictEqual(readAnswer(text), want, text);
});

test('the player is told the rank of a witnessed run, or why it was not witnessed and that the run is kept', () => {
  const board = { number: 4242 };
  const result = { time: 75, rank: 2, boardNumber: 4242, witnessedRank: 1, listed: true };
  const cases = [
    [{ witnessed: true, status: 201, result }, 'Witnessed: 1 min 15 s, rank 2 on board 4242, rank 1 among witnessed runs.'],
    [{ witnessed: true, status: 201, result: { ...result, listed: false, best: { time: 60 } } },
      'Witnessed: 1 min 15 s. Your best, 1 min 0 s, stays at rank 2 on board 4242, rank 1 among witnessed runs.'],
    [{ witnessed: true, status: 201, result: { time: 40, rank: 1, board: '2026-12-31' } }, 'Witnessed: 40 s, rank 1 on the board of 2026-12-31.'],
    [{ witnessed: true, status: 503, result: { message: 'the hall could not store the run' } },
      'Witnessed, but the hall could not rank the run: the hall could not store the run'],
    [{ witnessed: false, rule: 'live-drift', reason: 'the key at 3.000 s arrived 2.000 s later' },
      'Not witnessed: the key at 3.000 s arrived 2.000 s later (rule: live-drift). The game goes on as an ordinary run: ' +
      'its replay stays in this browser, and may be submitted to the hall.'],
    [{ witnessed: false, rule: '' }, /^Not witnessed: the hall did not say why\. /],
  ];
  for (const [outcome, want] of cases) {
    const said = outcomeText(outcome, board);
    if (want instanceof RegExp) assert.match(said, want);
    else assert.strictEqual(said, want);
  }
});
