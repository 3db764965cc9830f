// Browser key-down events as PC key texts for the type-ahead buffer, as the
// window gives them: one character, or "\0" and the scan code for a key
// without a character. Pure, so the native build tests it.
#pragma once
#include <string>
#include <string_view>

namespace sq {

// The modifier state of a key-down event, as KeyboardEvent and its
// getModifierState() report it.
struct WebModifiers {
  bool shift = false, ctrl = false, alt = false, altGraph = false, capsLock = false, numLock = false;
};

struct WebKey {
  enum Kind { none, pcKey, brk } kind = none;  // brk: Ctrl+Break, noticed ahead of the buffer
  std::string text;                           // for pcKey: the key's PC text
};

// The PC key of a browser key press: `key` is KeyboardEvent.key (the
// character the layout gives, or a key name such as "ArrowUp"), `code` is
// KeyboardEvent.code (the physical key, "Numpad8"). Keys that give the
// program nothing (modifiers alone, keypad 5 without NumLock, characters
// code page 437 lacks) are `none`.
WebKey webKey(std::string_view key, std::string_view code, WebModifiers mods);

}  // namespace sq
