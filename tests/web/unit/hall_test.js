// The hall of fame on the page (web/hall.js): what the player reads of the
// hall's answer to a submission, whether a refused run may be tried again,
// and which boards are shown.
'use strict';
const test = require('node:test');
const assert = require('node:assert');
global.showTime = require('../../../web/runs.js').showTime;
const { answerSaid, boardPlayed, boardsShown, SUBMIT_TIMEOUT } = require('../../../web/hall.js');

test('the hall\'s answer as the player reads it: taken, or why not and whether to try again', () => {
  const cases = [
    ['verified and listed', 201, { verified: true, listed: true, time: 83, rank: 2, boardNumber: 4711 }, null,
      { taken: true, text: 'Verified: 1 min 23 s, rank 2 on board 4711.' }],
    ['verified on a daily board', 200, { verified: true, listed: true, time: 45, rank: 1, board: '2026-12-31' }, null,
      { taken: true, text: 'Verified: 45 s, rank 1 on the board of 2026-12-31.' }],
    ['verified, slower than the player\'s best', 200, { verified: true, listed: false, time: 90, rank: 3, boardNumber: 0, best: { time: 61 } }, null,
      { taken: true, text: 'Verified: 1 min 30 s. Your best, 1 min 1 s, stays at rank 3 on board 0.' }],
    ['verified at a machine\'s pace', 201, { verified: true, listed: true, time: 30, rank: 1, boardNumber: 9, pace: 'machine' }, null,
      { taken: true, text: 'Verified: 30 s, rank 1 on board 9 among runs at a machine\'s pace.' }],
    ['a run the hall has, its answer lost or sent twice', 409, { error: 'duplicate', message: 'this run is already in the hall' }, null,
      { taken: true, text: 'Taken before: this run is already in the hall.' }],
    ['a copy of another run', 409, { error: 'copy', message: 'this run is a copy of run 12' }, null,
      { taken: false, final: true, text: 'Not taken: this run is a copy of run 12' }],
    ['a run that is not honest', 422, { message: 'the replay does not match its screens', rule: 'screen-hash' }, null,
      { taken: false, final: true, text: 'Not taken: the replay does not match its screens (rule: screen-hash)' }],
    ['too many at once', 429, { message: 'too many submissions' }, '30',
      { taken: false, final: false, text: 'Not taken: too many submissions Try again in 30 s.' }],
    ['the hall timed out reading it', 408, {}, null, { taken: false, final: false, text: 'Not taken: status 408' }],
    ['the hall is busy', 503, { message: 'the verifier is busy' }, '5',
      { taken: false, final: false, text: 'Not taken: the verifier is busy Try again in 5 s.' }],
    ['an answer that is no JSON', 502, {}, null, { taken: false, final: false, text: 'Not taken: status 502' }],
    ['a 200 that verified nothing', 200, {}, null, { taken: false, final: false, text: 'Not taken: status 200' }],
  ];
  for (const [what, status, answer, retry, want] of cases) assert.deepStrictEqual(answerSaid(status, answer, retry), want, what);
  assert.ok(SUBMIT_TIMEOUT <= 30, 'the page waits 30 s at most');
});

test('the board played is the address\'s ?board=, a standard board\'s number or none', () => {
  const cases = [['?board=0', 0], ['?board=65535', 65535], ['?board=4711&arrows', 4711], ['?board=65536', null], ['?board=007', null],
    ['?board=-1', null], ['?board=', null], ['?daily=2026-12-31', null], ['', null]];
  for (const [search, want] of cases) assert.strictEqual(boardPlayed(search), want, search);
});

test('boards shown: the one played first, then the most played, three tables in all; the next twenty linked', () => {
  const index = (...boards) => ({ standard: boards.map((board, i) => ({ board, runs: 100 - i, play: `?board=${board}` })) });
  const many = index(...Array.from({ length: 30 }, (_, i) => i + 100));
  const cases = [
    [null, index(), [], []],
    [7, index(), [7], []],
    [null, index(5, 6, 7, 8), [5, 6, 7], [8]],
    [7, index(5, 6, 7, 8), [7, 5, 6], [8]],
    [9, index(5, 6, 7, 8), [9, 5, 6], [7, 8]],
  ];
  for (const [played, idx, shown, more] of cases) {
    const got = boardsShown(played, idx);
    assert.deepStrictEqual(got.shown, shown, `${played}: ${JSON.stringify(idx)}`);
    assert.deepStrictEqual(got.more.map((b) => b.board), more);
  }
  const got = boardsShown(null, many);
  assert.deepStrictEqual(got.more.map((b) => b.board), Array.from({ length: 20 }, (_, i) => i + 103));
});
