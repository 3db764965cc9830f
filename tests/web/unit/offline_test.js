// The page's service worker (web/offline.js): it keeps everything the page
// needs to open with no network, and never stands in for the hall.
'use strict';
const test = require('node:test');
const assert = require('node:assert');
const fs = require('fs');
const path = require('path');
const { PAGE, SCRIPTS, answers, earlierScript } = require('../../../web/offline.js');

const WEB = path.join(__dirname, '../../../web');
const read = (name) => fs.readFileSync(path.join(WEB, name), 'utf8');

test('what the page loads beside its scripts is kept: the stylesheet, icons, manifest, sound and program', () => {
  const html = read('index.html');
  const wanted = new Set([...html.matchAll(/<link [^>]*href="([^"]+)"/g)].map((m) => m[1]));
  for (const icon of JSON.parse(read('manifest.webmanifest')).icons) wanted.add(icon.src);
  // Loaded by the page's scripts rather than by index.html: the sound's worklet and the program.
  for (const [file, script] of [['audio-worklet.js', 'sound.js'], ['shimmerquestling.js', 'program.js']]) {
    assert.ok(read(script).includes(`'${file}'`), `${script} no longer loads ${file}`);
    wanted.add(file);
  }
  wanted.add('shimmerquestling.wasm');
  for (const file of wanted) assert.ok(PAGE.includes(file), `${file} is not kept for offline use`);
  assert.ok(PAGE.includes('./') && PAGE.includes('index.html'));
  // The scripts index.html loads are the build's to name (web/bundle.cmake): none is named here.
  assert.deepStrictEqual(SCRIPTS, []);
  assert.ok(!PAGE.some((f) => /\.js$/.test(f) && html.includes(`<script src="${f}">`)), 'a script of index.html is named by hand');
});

test('the worker answers the page\'s own GETs, never the hall\'s, another site\'s, or a POST', () => {
  const origin = 'https://hall.example';
  const cases = [
    ['GET', 'https://hall.example/', true],
    ['GET', 'https://hall.example/shimmerquestling.wasm', true],
    ['GET', 'https://hall.example/play/index.html?daily', true],
    ['GET', 'https://hall.example/api/boards', false],
    ['GET', 'https://hall.example/play/api/runs/12', false],
    ['POST', 'https://hall.example/api/runs', false],
    ['POST', 'https://hall.example/index.html', false],
    ['HEAD', 'https://hall.example/', false],
    ['GET', 'https://other.example/index.html', false],
    ['GET', 'http://hall.example/', false],
  ];
  for (const [method, url, want] of cases) assert.strictEqual(answers(method, new URL(url), origin), want, `${method} ${url}`);
});

test('the scripts of earlier builds are dropped from the cache, nothing else is', () => {
  const cases = [
    ['https://hall.example/page.3f9a01bc44e2.js', true],  // another build's joined scripts
    ['https://hall.example/play/page.3f9a01bc.js', true],
    ['https://hall.example/gamepad.js', true],            // a script once served apart
    ['https://hall.example/shimmerquestling.js', false],
    ['https://hall.example/play/audio-worklet.js', false],
    ['https://hall.example/index.html', false],
    ['https://hall.example/font-licence.txt', false],
    ['https://hall.example/shimmerquestling.wasm', false],
  ];
  for (const [url, want] of cases) assert.strictEqual(earlierScript(new URL(url)), want, url);
});
