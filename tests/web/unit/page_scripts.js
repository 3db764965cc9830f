// The page's scripts loaded under node as the browser loads them: the ones
// index.html names, in its order, into one shared scope. There is no
// browser here. The objects their wiring touches as they load (the
// document, its elements, media queries, frames) are one inert stand-in
// that does nothing and holds nothing, so no listener they add is ever
// called and nothing is drawn; storage, IndexedDB, sound, the network, locks and
// service workers are absent, as in a browser that refuses them. What the
// unit tests hold is the scripts' own rules; what needs the browser is
// tested in Chromium (tests/web/*_test.js).
'use strict';
const fs = require('fs');
const path = require('path');
const vm = require('vm');

const WEB = path.join(__dirname, '../../../web');

const inert = new Proxy(function inert() {}, {
  get: (target, key) => {
    if (key === Symbol.toPrimitive) return () => '';
    if (key === Symbol.iterator) return function* nothing() {};
    if (key === 'then') return undefined;  // never a promise
    return inert;
  },
  set: () => true,
  apply: () => inert,
  construct: () => inert,
});

// The scripts index.html loads, in order.
function pageScripts() {
  const html = fs.readFileSync(path.join(WEB, 'index.html'), 'utf8');
  return [...html.matchAll(/<script src="([^"]+)"><\/script>/g)].map((m) => m[1]);
}

Object.assign(globalThis, {
  window: globalThis,
  document: inert,
  navigator: {},
  location: new URL('https://page.example/'),
  history: inert,
  matchMedia: inert,
  requestAnimationFrame: inert,
  ResizeObserver: inert,
  MutationObserver: inert,
  IntersectionObserver: inert,
  ImageData: inert,
  WebSocket: inert,
  EventSource: inert,
  getComputedStyle: inert,
  scrollTo: inert,
  addEventListener: inert,
  removeEventListener: inert,
  devicePixelRatio: 1,
  fetch: () => Promise.reject(new TypeError('no network here')),
});
for (const name of pageScripts()) vm.runInThisContext(fs.readFileSync(path.join(WEB, name), 'utf8'), { filename: path.join(WEB, name) });

// A name of the page's shared scope (a function, a constant or a variable), as the scripts see it.
const page = (name) => vm.runInThisContext(name);

module.exports = { page, pageScripts, WEB };
