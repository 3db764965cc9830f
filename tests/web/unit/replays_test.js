// Replays in share links and files (web/replays.js): the link's packing,
// and what the page refuses to read, said to the player.
'use strict';
const test = require('node:test');
const assert = require('node:assert');
const { page } = require('./page_scripts');

const squeeze = page('squeeze');
const unsqueeze = page('unsqueeze');
const replayOfLink = page('replayOfLink');
const replayOfFile = page('replayOfFile');
const LONGEST = page('LONGEST_REPLAY');

const REPLAY = 'shimmerquestling replay 1\nstart 43200.000000\nboard standard 4711\n' +
  Array.from({ length: 300 }, (_, i) => `key ${(0.1 + i * 0.23).toFixed(6)} ${['38', '34', '36', '32'][i % 4]}`).join('\n') +
  '\nend 0 83 0123456789abcdef\n';

test('a replay packed into a link comes back whole, in characters an address keeps as they are', async () => {
  for (const text of [REPLAY, '', 'caf\u00e9 \u263c\n']) {
    const packed = await squeeze(text);
    assert.match(packed, /^[A-Za-z0-9_-]*$/);
    assert.strictEqual(await unsqueeze(packed), text);
  }
  assert.ok((await squeeze(REPLAY)).length < REPLAY.length / 3, 'the link is packed');
});

test('a link is read wherever its "#replay=" stands; what holds none is refused, saying why', async () => {
  const packed = await squeeze(REPLAY);
  for (const link of [`https://hall.example/#replay=${packed}`, `#replay=${packed}`, `  https://hall.example/?daily#replay=${packed}\n`])
    assert.strictEqual(await replayOfLink(link), REPLAY, link);
  await assert.rejects(replayOfLink('https://hall.example/'), /not a share link: it holds no "#replay="/);
  await assert.rejects(replayOfLink('https://hall.example/#replay=not*a*replay'), /does not hold a replay this page can read/);
  await assert.rejects(replayOfLink(`https://hall.example/#replay=${packed.slice(0, 40)}`), /does not hold a replay/);
});

test('a link that unpacks beyond the longest replay is refused, not unpacked whole', async () => {
  const huge = await squeeze('k'.repeat(LONGEST + 1));
  assert.ok(huge.length < 100000);
  await assert.rejects(unsqueeze(huge), /too large/);
  await assert.rejects(replayOfLink('#replay=' + huge), /does not hold a replay/);
});

test('a replay file is read as text; one beyond the longest replay is refused by its size', async () => {
  assert.strictEqual(await replayOfFile(new File([REPLAY], 'run.sqr')), REPLAY);
  const big = new File([new Uint8Array(LONGEST + 1)], 'big.sqr');
  await assert.rejects(replayOfFile(big), /^Error: big\.sqr is too large to be a replay \(16 MiB at most\)\.$/);
  assert.strictEqual(await replayOfFile(new File([new Uint8Array(LONGEST)], 'edge.sqr')).then((t) => t.length), LONGEST);
});

test('with no session storage a reload was asked to show no replay', async () => {
  assert.strictEqual(await page('takeReplayToWatch')(), null);
});
