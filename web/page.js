// The page's shared names, loaded (with layout.js and picture.js, right after
// the play area) before its other parts: the stored names'
// prefix, the canvas and the console picture, the address's options, and the
// status line. The parts: input.js (keys), picture.js, sound.js, store.js,
// runs.js (kept runs), replays.js, reader.js (the screen as text) and
// program.js, which hands them to the program through Module.page.
'use strict';

const STORE_PREFIX = 'shimmerquestling/';
const WATCH_KEY = STORE_PREFIX + 'watch';   // sessionStorage: the stored name of a replay opened from a file
const SHARE_PREFIX = '#replay=';
const WIDTH = 640;
const LONGEST_IMPORT = 65536;              // a best-times file is 80 bytes; refuse what cannot be one
const LONGEST_REPLAY = 16 * 1024 * 1024;   // as the program's own reader

const $ = (id) => document.getElementById(id);
const canvas = $('screen');
const context = canvas.getContext('2d', { alpha: false });
const picture = document.createElement('canvas');  // the console picture, one pixel per pixel
const pictureContext = picture.getContext('2d', { alpha: false });
const params = new URLSearchParams(location.search);
// A touch screen: the page shows its own keys and fits the picture to the phone.
const touchScreen = () => matchMedia('(pointer: coarse)').matches;

function say(text) {
  $('status').textContent = text;  // text only: nothing the program or a file says becomes markup
}
