// The console picture on the page: the canvas sized to a whole scale where
// that fits, placed on device pixels, redrawn row by row; fullscreen and
// the screenshot.
'use strict';

// --- The picture ----------------------------------------------------------

let image = null;  // the last picture shown
const timing = { keyAt: 0, latencies: [], presented: 0, firstPictureAt: 0 };

// The picture drawn at a whole scale above the canvas's own, for a smooth
// fit: scaled down smoothly from there, each console pixel keeps sharp edges.
const sharp = document.createElement('canvas');
const sharpContext = sharp.getContext('2d', { alpha: false });
let fitted = { scale: 1, whole: true };
let placedAt = 0;  // the device pixel ratio the canvas was placed for

// The room the play area leaves for the picture, in CSS pixels: the page's
// width (less the keys beside it, in a phone's landscape) and the window's
// height (less the keys under it, in portrait). The desktop's picture never
// goes below 1x for want of height: the page scrolls instead.
function pictureRoom(rows) {
  const touch = touchScreen();
  const panel = touch ? $('panel').getBoundingClientRect() : { width: 0, height: 0 };
  return roomOf({ full: document.fullscreenElement !== null, ratio: window.devicePixelRatio || 1, innerWidth: window.innerWidth,
    innerHeight: window.innerHeight, pageWidth: document.documentElement.clientWidth, touch, panel }, rows);
}

// pictureRoom's rule, given the window as numbers: its inner size, the
// page's width, fullscreen or not, the device pixel ratio, a touch screen
// and the size of its keys' panel.
function roomOf(view, rows) {
  const width = (view.full ? view.innerWidth : view.pageWidth) - 16;
  const height = view.innerHeight - 16;
  // The board's height is kept for every screen, so that nothing under the
  // picture moves when the text screen gives way to the board (or the keys
  // beside it, on a phone).
  if (!view.touch) return { width, height: view.full ? height : Math.max(height - 24, 480 / view.ratio), rows: Math.max(rows, 480) };
  const beside = view.innerWidth > view.innerHeight;
  return {
    width: width - (beside ? view.panel.width + 8 : 0),
    height: height - (beside ? 0 : view.panel.height + 8),
    rows: Math.max(rows, 480),
  };
}

// Device pixels for n console pixels at the chosen scale: k each at a whole
// scale; a smooth fit's whole device pixels, one at least.
function devicePixels(chosen, n) {
  return chosen.whole ? n * chosen.scale : Math.max(1, Math.floor(n * chosen.scale));
}

// Sizes the canvas for the picture and draws the whole of it; true when it
// had to (the size changed).
function fit(force) {
  if (!image) return false;
  const ratio = window.devicePixelRatio || 1;
  const room = pictureRoom(image.height);
  const chosen = pictureScale(room.width, room.height, ratio, WIDTH, room.rows, touchScreen());
  fitted = chosen;
  reserveStage(chosen, room.rows, ratio);
  canvas.classList.toggle('whole', chosen.whole);
  // A whole scale is k device pixels a console pixel; a smooth fit has the
  // canvas's own device pixels.
  const width = devicePixels(chosen, WIDTH);
  const height = devicePixels(chosen, image.height);
  const moved = canvas.style.width !== width + 'px' || canvas.style.height !== height + 'px' || placedAt !== ratio;
  if (moved) {
    canvas.style.width = width + 'px';
    canvas.style.height = height + 'px';
  }
  if (moved || force || placeAgain) placeCanvas();
  placedAt = ratio;
  placeAgain = false;
  const resized = canvas.width !== width || canvas.height !== height;
  if (resized) {
    canvas.width = width;
    canvas.height = height;
  }
  if (!resized && !force) return false;
  draw(0, image.height);
  return true;
}

// The stage holds the picture's place in the page at the board's size, from
// before the first picture on: the page does not jump as the program loads.
function reserveStage(chosen, rows, ratio) {
  const size = (n) => devicePixels(chosen, n) / ratio + 'px';
  const stage = $('stage');
  if (stage.style.width !== size(WIDTH)) stage.style.width = size(WIDTH);
  if (stage.style.height !== size(rows)) stage.style.height = size(rows);
}

function reserveStageNow() {
  const ratio = window.devicePixelRatio || 1;
  const room = pictureRoom(480);
  reserveStage(pictureScale(room.width, room.height, ratio, WIDTH, room.rows, touchScreen()), room.rows, ratio);
  $('play').classList.add('placed');
}

// Draws console rows top to top + rows - 1 of the picture on the canvas.
function draw(top, rows) {
  if (fitted.whole) {
    const k = fitted.scale;
    context.imageSmoothingEnabled = false;
    context.drawImage(picture, 0, top, WIDTH, rows, 0, top * k, WIDTH * k, rows * k);
    return;
  }
  const n = Math.max(1, Math.ceil(fitted.scale));
  if (sharp.width !== WIDTH * n || sharp.height !== image.height * n) {
    sharp.width = WIDTH * n;
    sharp.height = image.height * n;
    top = 0;
    rows = image.height;
  }
  sharpContext.imageSmoothingEnabled = false;
  sharpContext.drawImage(picture, 0, top, WIDTH, rows, 0, top * n, WIDTH * n, rows * n);
  context.imageSmoothingEnabled = true;
  context.imageSmoothingQuality = 'high';
  context.drawImage(sharp, 0, 0, canvas.width, canvas.height);
}

// The canvas is laid out at its size in device pixels, as CSS pixels, and
// scaled down by the device pixel ratio: a CSS size such as 853.33 px (2560
// device pixels at a ratio of 3) cannot be laid out exactly, and the browser
// then draws a whole-scale picture a column of device pixels short. Its
// corner must lie on a device pixel too, or the picture is shifted part of
// one and blurred: the layout places boxes in 64ths of a CSS pixel, so the
// stage around the canvas (which holds its place in the page at the size it
// shows) is moved, by relative positioning, which moves nothing else, to the
// next CSS position that is a whole number of device pixels (a multiple of
// 8 CSS pixels at a ratio of 2.625, of 4 at 1.75, of 1 at 2 or 3).
function placeCanvas() {
  const ratio = window.devicePixelRatio || 1;
  // A smooth fit is blurred a little anyway: it moves no further than the nearest device pixel.
  const step = fitted.whole ? gridStep(ratio) : 0;
  const stage = $('stage');
  stage.style.left = stage.style.top = '0px';
  const r = stage.getBoundingClientRect();
  stage.style.left = gridOffset(r.left + window.scrollX, step, ratio) + 'px';
  stage.style.top = gridOffset(r.top + window.scrollY, step, ratio) + 'px';
  canvas.style.transform = `scale(${1 / ratio})`;
}

// How far to move the CSS position v: on to the next multiple of `step`,
// or with no step to the nearest device pixel at `ratio`.
function gridOffset(v, step, ratio) {
  return step ? Math.ceil(v / step - 1e-6) * step - v : Math.round(v * ratio) / ratio - v;
}

// The program's picture: rows top to top + rows - 1 changed (all of them
// when the size did), `rgba` holding just those.
function show(rgba, width, height, top, rows) {
  const resized = !image || image.width !== width || image.height !== height;
  if (resized) {
    image = new ImageData(width, height);
    picture.width = width;
    picture.height = height;
  }
  image.data.set(rgba, top * width * 4);
  pictureContext.putImageData(image, 0, 0, 0, top, width, rows);
  if (!fit(resized) && rows > 0) draw(top, rows);
  timing.presented++;
  if (!timing.firstPictureAt) timing.firstPictureAt = performance.now();
  if (timing.keyAt) {
    const keyAt = timing.keyAt;
    timing.keyAt = 0;
    requestAnimationFrame((t) => timing.latencies.push(t - keyAt));
  }
}

// A change of the window or of the page's layout can move the canvas off its device pixel.
let placeAgain = false;
function refit() {
  placeAgain = true;
  fit(false);
}
window.addEventListener('resize', () => (image ? refit() : reserveStageNow()));
reserveStageNow();
// The first picture can come before the page's layout has settled (a phone's viewport among it).
if (window.ResizeObserver) new ResizeObserver(refit).observe(document.documentElement);
document.addEventListener('fullscreenchange', refit);
// A change of the device pixel ratio (a zoom, another screen) comes with no resize on some browsers.
function watchRatio() {
  matchMedia(`(resolution: ${window.devicePixelRatio}dppx)`).addEventListener('change', () => {
    refit();
    watchRatio();
  }, { once: true });
}
watchRatio();

// Fullscreen takes the whole play area: the picture and, on a touch screen, its keys.
function toggleFullscreen() {
  if (document.fullscreenElement) document.exitFullscreen();
  else if ($('play').requestFullscreen) $('play').requestFullscreen().catch(() => {});
}

function stamp(at) {
  const d = at ? new Date(at) : new Date();
  const two = (n) => String(n).padStart(2, '0');
  return `${d.getFullYear()}${two(d.getMonth() + 1)}${two(d.getDate())}-${two(d.getHours())}${two(d.getMinutes())}${two(d.getSeconds())}`;
}

function download(name, blob) {
  const a = document.createElement('a');
  a.href = URL.createObjectURL(blob);
  a.download = name;
  a.click();
  setTimeout(() => URL.revokeObjectURL(a.href), 1000);
}

// The console picture, one image pixel per console pixel.
function screenshot() {
  if (image) picture.toBlob((blob) => download(`shimmerquestling-${stamp()}.png`, blob), 'image/png');
}

