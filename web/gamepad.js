// Gamepads in the page, as in the window: the D-pad and the left stick as the
// keys 8, 4, 6 and 2, one step a push and repeating while held as keys do,
// and A and Start as Enter. GamepadKeys is the mapping alone, driven by the
// readings and times it is given; input.js reads the pads (the Gamepad API
// has no events for buttons and sticks, only readings) and hands it each.
'use strict';

// A held direction repeats after this long, then this often: the PC
// keyboard's own typematic defaults (half a second, 10.9 a second).
const PAD_REPEAT_DELAY = 0.5;
const PAD_REPEAT_INTERVAL = 1 / 10.9;
// The left stick, as a share of its travel from the centre: a push starts
// beyond STICK_PUSH, along the axis pushed further, and ends only when the
// stick comes back within STICK_DEAD_ZONE, so a stick resting or wobbling
// near either line never gives a stream of steps. The window's figures
// (16384 and 9830 of 32767).
const STICK_PUSH = 16384 / 32767;
const STICK_DEAD_ZONE = 9830 / 32767;
// Buttons of the standard layout: A (the lower face button) and Start, and
// the D-pad's up, down, left and right.
const PAD_ENTER_BUTTONS = [0, 9];
const PAD_DPAD = { 12: '8', 13: '2', 14: '4', 15: '6' };
// What gives the held direction, beside a D-pad button's number.
const PAD_STICK = -1;

// How far the stick is pushed towards the direction `key`.
function deflection(x, y, key) {
  if (key === '8') return -y;
  if (key === '4') return -x;
  if (key === '6') return x;
  return y;
}

// The direction the stick gives, `held` being the one it gave so far: the
// axis pushed further decides, beyond STICK_PUSH; a held direction lasts
// until the stick is back within the dead zone along it.
function stickDirection(x, y, held) {
  const across = Math.abs(x) >= Math.abs(y);
  const further = across ? (x < 0 ? '4' : '6') : (y < 0 ? '8' : '2');
  if (Math.max(Math.abs(x), Math.abs(y)) > STICK_PUSH) return further;
  if (held && deflection(x, y, held) > STICK_DEAD_ZONE) return held;
  return '';
}

class GamepadKeys {
  constructor() {
    this.held = null;       // { pad, source, key, due }: one direction repeats at a time, the last pushed
    this.pads = new Map();  // pad index -> { buttons: [pressed...], stick: direction held or '' }
  }

  // One reading of pad `index` at `now` (seconds): which buttons are
  // pressed, the left stick's x and y (-1 to 1, y down), and whether the
  // pad has the standard layout (else only A and the stick count). The
  // keys it gives, in order: '8', '4', '6', '2' or 'Enter'.
  read(index, pressed, x, y, standard, now) {
    let pad = this.pads.get(index);
    if (!pad) this.pads.set(index, (pad = { buttons: [], stick: '' }));
    const keys = [];
    pressed.forEach((down, button) => {
      const was = pad.buttons[button] || false;
      pad.buttons[button] = down;
      if (down === was) return;
      const enter = standard ? PAD_ENTER_BUTTONS.includes(button) : button === 0;
      const direction = standard ? PAD_DPAD[button] : undefined;
      if (down && enter) keys.push('Enter');
      else if (down && direction) keys.push(this.press(index, button, direction, now));
      else if (!down && direction) this.release(index, button);
    });
    const direction = stickDirection(x, y, pad.stick);
    if (direction !== pad.stick) {
      pad.stick = direction;
      if (direction) keys.push(this.press(index, PAD_STICK, direction, now));
      else this.release(index, PAD_STICK);
    }
    return keys;
  }

  // The pad at `index` is gone: what it held stops.
  remove(index) {
    this.pads.delete(index);
    if (this.held && this.held.pad === index) this.held = null;
  }

  // The held direction's repeat when one is due at `now`, else ''. A late
  // call gives one key, not the ones it missed.
  repeat(now) {
    if (!this.held || now < this.held.due) return '';
    this.held.due += PAD_REPEAT_INTERVAL;
    if (this.held.due <= now) this.held.due = now + PAD_REPEAT_INTERVAL;
    return this.held.key;
  }

  // The page lost the focus: as a held key's repeat stops, so does a held
  // direction's. A direction still held gives nothing more until it is let
  // go and pushed again.
  letGo() {
    this.held = null;
  }

  press(pad, source, key, now) {
    this.held = { pad, source, key, due: now + PAD_REPEAT_DELAY };
    return key;
  }

  release(pad, source) {
    if (this.held && this.held.pad === pad && this.held.source === source) this.held = null;
  }
}

if (typeof module !== 'undefined') module.exports = { GamepadKeys, PAD_REPEAT_DELAY, PAD_REPEAT_INTERVAL };
