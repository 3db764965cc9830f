// SDL key-down events as PC key texts for the type-ahead buffer: one
// character, or "\0" and the scan code for a key without a character.
#pragma once
#include <SDL_keycode.h>

#include <string>

namespace sq {

// The PC key text of a key press: `key` the layout's key code, `mods` the
// modifiers held (KMOD_*), `numLock` whether NumLock is on (read from the
// keyboard state, not from the event). The empty text for keys that give the
// program nothing (modifiers alone, Print Screen, keypad 5 without NumLock,
// ...). Shifted punctuation follows the US layout.
std::string pcKeyText(SDL_Keycode key, Uint16 mods, bool numLock);

}  // namespace sq
