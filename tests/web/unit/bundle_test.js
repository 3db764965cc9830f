// The build's joining of the page's scripts (web/bundle.cmake), run into a
// scratch folder: every script index.html loads, in its order and
// without its whole-line comments (each an empty line), in files
// named by their content that index.html loads in their place and the
// service worker keeps; earlier builds' files removed.
'use strict';
const test = require('node:test');
const assert = require('node:assert');
const fs = require('fs');
const os = require('os');
const path = require('path');
const { execFileSync } = require('child_process');
const crypto = require('crypto');

const WEB = path.join(__dirname, '../../../web');

// A script as the page serves it: each whole-line comment an empty line.
const withoutComments = (text) => text.replace(/(^|\n)[ \t]*\/\/[^\n]*/g, '$1');

function bundle(page) {
  execFileSync('cmake', [`-DSOURCE=${WEB}`, `-DPAGE=${page}`, '-P', path.join(WEB, 'bundle.cmake')], { stdio: 'pipe' });
}

test('the page\'s scripts joined in order into hashed files that index.html and the worker name', (t) => {
  const page = fs.mkdtempSync(path.join(os.tmpdir(), 'sq-bundle-'));
  t.after(() => fs.rmSync(page, { recursive: true, force: true }));
  fs.writeFileSync(path.join(page, 'page.0123456789ab.js'), 'an earlier build\'s');
  bundle(page);
  const source = fs.readFileSync(path.join(WEB, 'index.html'), 'utf8');
  const built = fs.readFileSync(path.join(page, 'index.html'), 'utf8');
  const tags = (html) => [...html.matchAll(/<script src="([^"]+)"><\/script>/g)].map((m) => m[1]);
  const bundles = tags(built);
  assert.ok(bundles.length >= 1 && bundles.length < tags(source).length);
  // index.html is as it was but for its script tags.
  const strip = (html) => html.replace(/(\s*<script src="[^"]+"><\/script>)+/g, '<script>');
  assert.strictEqual(strip(built), strip(source));
  // Each file holds its scripts whole but for their comments, one after another: all of them, in order, once each.
  const joined = bundles.map((name) => {
    assert.match(name, /^page\.[0-9a-f]{12}\.js$/);
    const text = fs.readFileSync(path.join(page, name), 'utf8');
    assert.strictEqual(crypto.createHash('sha256').update(text).digest('hex').slice(0, 12), name.slice(5, 17), `${name} is not named by its content`);
    const names = [...text.matchAll(/^\/\* ([a-z0-9-]+\.js) \*\/\n/gm)].map((m) => m[1]);
    assert.strictEqual(text, names.map((n) => `/* ${n} */\n${withoutComments(fs.readFileSync(path.join(WEB, n), 'utf8'))}\n`).join(''), name);
    return names;
  }).flat();
  assert.deepStrictEqual(joined, tags(source));
  // The worker keeps them, and drops none of them as an earlier build's.
  const worker = { exports: {} };
  new Function('module', fs.readFileSync(path.join(page, 'offline.js'), 'utf8'))(worker);
  assert.deepStrictEqual(worker.exports.SCRIPTS, bundles);
  for (const name of bundles) {
    assert.ok(worker.exports.PAGE.includes(name));
    assert.ok(!worker.exports.earlierScript(new URL(`https://hall.example/${name}`)));
  }
  assert.deepStrictEqual(fs.readdirSync(page).filter((f) => /^page\./.test(f)).sort(), [...bundles].sort(), 'an earlier build\'s file is left');
  // Built again unchanged: the same names.
  bundle(page);
  assert.deepStrictEqual(tags(fs.readFileSync(path.join(page, 'index.html'), 'utf8')), bundles);
});
