// The page's service worker: every request goes to the network as usual, and
// what came back is kept, so that the page opens again without a network.
// Network first, so a new build is never hidden behind an old copy.
'use strict';

const CACHE = 'shimmerquestling';
// The page's own scripts: the build joins those index.html loads into
// hashed files and names them here (web/bundle.cmake).
const SCRIPTS = [];
const PAGE = ['./', 'index.html', ...SCRIPTS, 'style.css', 'audio-worklet.js',
  'shimmerquestling.js', 'shimmerquestling.wasm', 'manifest.webmanifest', 'icon.svg', 'icon-192.png',
  'icon-512.png', 'icon-maskable-512.png'];

// Whether the worker answers a request: the page's own GETs, but never the
// hall's answers, which are live (a board kept from yesterday is not today's board).
function answers(method, url, origin) {
  return method === 'GET' && url.origin === origin && !url.pathname.includes('/api/');
}

// Whether a kept answer is a script of an earlier build (a joined file of
// another hash, or one of the scripts builds once served apart), which no
// page asks for again: dropped once this worker takes over.
function earlierScript(url) {
  const name = url.pathname.slice(url.pathname.lastIndexOf('/') + 1);
  return name.endsWith('.js') && !PAGE.includes(name);
}

if (typeof module !== 'undefined') {  // under node's test runner: the rules alone
  module.exports = { CACHE, SCRIPTS, PAGE, answers, earlierScript };
} else {
  // The whole page is kept at once: what loaded before this worker ran is
  // otherwise missing from the cache. The font's licence is not among them: no
  // game needs it, and once read it is kept like any other answer.
  self.addEventListener('install', (e) => {
    e.waitUntil(caches.open(CACHE).then((cache) => cache.addAll(PAGE)).then(() => self.skipWaiting()));
  });
  self.addEventListener('activate', (e) => e.waitUntil((async () => {
    const cache = await caches.open(CACHE);
    for (const request of await cache.keys()) if (earlierScript(new URL(request.url))) await cache.delete(request);
    await self.clients.claim();
  })()));

  self.addEventListener('fetch', (e) => {
    if (!answers(e.request.method, new URL(e.request.url), self.location.origin)) return;
    e.respondWith((async () => {
      const cache = await caches.open(CACHE);
      try {
        const response = await fetch(e.request);
        if (response.ok) await cache.put(e.request, response.clone());
        return response;
      } catch (error) {
        const kept = await cache.match(e.request, { ignoreSearch: true });
        if (kept) return kept;
        throw error;
      }
    })());
  });
}
