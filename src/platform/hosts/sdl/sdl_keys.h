// SDL key-down events as PC key texts for the type-ahead buffer: one
// character, or "\0" and the scan code for a key without a character.
#pragma once
#include <SDL_keycode.h>
#include <SDL_scancode.h>

#include <string>
#include <vector>

namespace sq {

// What a key press gives the program.
struct PcKeyPress {
  // The key's PC text; empty for keys that give the program nothing
  // (modifiers alone, Print Screen, keypad 5 without NumLock, ...).
  std::string text;
  // The key types a character of the keyboard layout instead: it arrives as
  // SDL's text input for the same press (pcTypedKeys), Shift, Caps Lock,
  // AltGr and dead keys applied by the layout.
  bool typed = false;
};

// The key press of `key` (the layout's key code) at `scanCode` (the key's
// place on the keyboard), with `mods` held (KMOD_*) and NumLock on or off
// (read from the keyboard state, not from the event). `lineInput`: a line is
// being typed. Outside one, the top-row digit keys without a modifier give
// their digits whatever the layout types there, as the keypad's do, so that
// every layout moves with them without Shift.
PcKeyPress pcKeyPress(SDL_Keycode key, SDL_Scancode scanCode, Uint16 mods, bool numLock, bool lineInput);

// The PC keys of text the layout typed (UTF-8, as SDL's text input gives
// it): one per character that code page 437 can show; the rest are dropped.
std::vector<std::string> pcTypedKeys(const char* utf8);

}  // namespace sq
