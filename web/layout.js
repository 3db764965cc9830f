// How big the console picture is drawn: the rule alone, given the room the
// page has for it, so that a test can hold it to its promises.
'use strict';

// On a phone a whole scale is kept only while it fills at least this share
// of the room; a smaller exact picture (one device pixel a console pixel in a
// phone's portrait width) is unreadable, so the picture is fitted smoothly.
const WHOLE_SCALE_FILL = 0.9;

// The scale for a picture of `width` x `height` console pixels in a room of
// roomWidth x roomHeight CSS pixels at `ratio` device pixels per CSS pixel:
// { scale: device pixels per console pixel, whole }. The largest whole scale
// that fits, never more than the room; a smooth fit of the whole room where
// no whole scale fits, and on a phone (`phone`) where the whole scale would
// fill less than WHOLE_SCALE_FILL of it.
function pictureScale(roomWidth, roomHeight, ratio, width, height, phone) {
  const exact = Math.max(0, Math.min(roomWidth * ratio / width, roomHeight * ratio / height));
  // The small allowance keeps 2.9999999 (a rounding of 3) at 3; it is far
  // below a device pixel across the whole picture.
  const whole = Math.floor(exact + 1e-9);
  if (whole >= 1 && !(phone && whole < exact * WHOLE_SCALE_FILL)) return { scale: whole, whole: true };
  return { scale: exact, whole: false };
}

// The smallest step, in CSS pixels, between layout positions that lie on
// whole device pixels at `ratio` (placeCanvas in picture.js says why).
function gridStep(ratio) {
  for (let j = 1; j <= 1024; j++) if (Math.abs(j / 64 * ratio - Math.round(j / 64 * ratio)) < 1e-6) return j / 64;
  return 0;  // no such step: as near to a device pixel as the layout allows
}

if (typeof module !== 'undefined') module.exports = { pictureScale, WHOLE_SCALE_FILL, gridStep };
