// The page's service worker: every request goes to the network as usual, and
// what came back is kept, so that the page opens again without a network.
// Network first, so a new build is never hidden behind an old copy.
'use strict';

const CACHE = 'shimmerquestling';
const PAGE = ['./', 'index.html', 'gamepad.js', 'daily.js', 'layout.js', 'keys.js', 'page.js', 'store.js', 'runs.js', 'sound.js',
  'picture.js', 'input.js', 'replays.js', 'reader.js', 'live.js', 'program.js', 'hall.js', 'style.css', 'audio-worklet.js',
  'shimmerquestling.js', 'shimmerquestling.wasm', 'manifest.webmanifest', 'icon.svg', 'icon-192.png',
  'icon-512.png', 'icon-maskable-512.png'];

// The whole page is kept at once: what loaded before this worker ran is
// otherwise missing from the cache. The font's licence is not among them: no
// game needs it, and once read it is kept like any other answer.
self.addEventListener('install', (e) => {
  e.waitUntil(caches.open(CACHE).then((cache) => cache.addAll(PAGE)).then(() => self.skipWaiting()));
});
self.addEventListener('activate', (e) => e.waitUntil(self.clients.claim()));

self.addEventListener('fetch', (e) => {
  const url = new URL(e.request.url);
  if (e.request.method !== 'GET' || url.origin !== self.location.origin) return;
  // The hall's answers are live: a board kept from yesterday is not today's board.
  if (url.pathname.includes('/api/')) return;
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
