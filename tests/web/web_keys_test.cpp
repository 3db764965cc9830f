/*
 * Checks how a browser key press becomes a PC key. Each case hands webKey a key value, a physical
 * key code and the modifiers, then compares the kind and the text of the result. The table covers
 * plain, keypad, Ctrl, Alt and AltGr keys, and presses that must give nothing.
 */
#include "platform/hosts/web/web_keys.h"

#include <gtest/gtest.h>

#include "platform/console/key_buffer.h"

namespace sq {
namespace {

struct Case {
  const char* name;
  // The first is what the layout makes of the press, the second names the physical key; they
  // differ on purpose in some cases.
  std::string key, code;
  WebModifiers mods;
  WebKey::Kind kind;
  // Empty for the kinds none and brk, which carry no text.
  std::string text;
};

// These are filled by position, so reordering the members of WebModifiers would silently change
// what each constant means.
constexpr WebModifiers NONE{};
constexpr WebModifiers SHIFT{true};
constexpr WebModifiers CTRL{false, true};
constexpr WebModifiers ALT{false, false, true};
// Ctrl and Alt are set along with AltGr, as Windows browsers can report it. The "@" case shows
// that AltGr must win: otherwise KeyQ would be taken as a Ctrl or Alt combination.
constexpr WebModifiers ALTGR{false, true, true, true};
WebModifiers numLock(WebModifiers m = {}) {
  m.numLock = true;
  return m;
}

TEST(WebKeys, GivesWhatThePcKeyboardGives) {
  // Ctrl+letter is the letter's place in the alphabet, taken from the physical key: "z" on KeyY
  // gives 25 (0x19), not 26. The same Numpad8 gives "8" or Up according to the key value the
  // browser reports with it.
  const std::vector<Case> cases = {
      {"a digit of the top row", "8", "Digit8", NONE, WebKey::pcKey, "8"},
      {"a shifted character, as the layout gives it", "!", "Digit1", SHIFT, WebKey::pcKey, "!"},
      {"a capital", "Q", "KeyQ", SHIFT, WebKey::pcKey, "Q"},
      {"keypad 8 with NumLock on", "8", "Numpad8", numLock(), WebKey::pcKey, "8"},
      {"keypad 8 with NumLock off is Up", "ArrowUp", "Numpad8", NONE, WebKey::pcKey, extendedKey(scan::UP)},
      {"keypad 4 with NumLock off is Left", "ArrowLeft", "Numpad4", NONE, WebKey::pcKey, extendedKey(scan::LEFT)},
      {"keypad 5 with NumLock off gives nothing", "Clear", "Numpad5", NONE, WebKey::none, ""},
      {"keypad point with NumLock off is Delete", "Delete", "NumpadDecimal", NONE, WebKey::pcKey, extendedKey(scan::DELETE_KEY)},
      {"keypad Enter", "Enter", "NumpadEnter", numLock(), WebKey::pcKey, "\r"},
      {"keypad plus ignores NumLock", "+", "NumpadAdd", NONE, WebKey::pcKey, "+"},
      {"Enter", "Enter", "Enter", NONE, WebKey::pcKey, "\r"},
      {"Backspace", "Backspace", "Backspace", NONE, WebKey::pcKey, "\b"},
      {"Escape", "Escape", "Escape", NONE, WebKey::pcKey, "\x1b"},
      {"the arrows", "ArrowRight", "ArrowRight", NONE, WebKey::pcKey, extendedKey(scan::RIGHT)},
      {"Ctrl+Left", "ArrowLeft", "ArrowLeft", CTRL, WebKey::pcKey, extendedKey(scan::CTRL_LEFT)},
      {"Home and Ctrl+End", "Home", "Home", NONE, WebKey::pcKey, extendedKey(scan::HOME)},
      {"Ctrl+End", "End", "End", CTRL, WebKey::pcKey, extendedKey(scan::CTRL_END)},
      {"Insert", "Insert", "Insert", NONE, WebKey::pcKey, extendedKey(scan::INSERT)},
      {"Delete", "Delete", "Delete", NONE, WebKey::pcKey, extendedKey(scan::DELETE_KEY)},
      {"F1", "F1", "F1", NONE, WebKey::pcKey, extendedKey(scan::F1)},
      {"F10", "F10", "F10", NONE, WebKey::pcKey, extendedKey(scan::F10)},
      {"F12", "F12", "F12", NONE, WebKey::pcKey, extendedKey(scan::F12)},
      {"Ctrl+C is code 3", "c", "KeyC", CTRL, WebKey::pcKey, "\x03"},
      {"Ctrl goes by the physical key", "z", "KeyY", CTRL, WebKey::pcKey, "\x19"},
      {"Ctrl with a digit gives nothing", "1", "Digit1", CTRL, WebKey::none, ""},
      {"Ctrl+Break", "Cancel", "Pause", CTRL, WebKey::brk, ""},
      {"Pause alone gives nothing", "Pause", "Pause", NONE, WebKey::none, ""},
      {"Alt+X is its scan code", "x", "KeyX", ALT, WebKey::pcKey, extendedKey(45)},
      {"Alt+1", "1", "Digit1", ALT, WebKey::pcKey, extendedKey(120)},
      {"AltGr gives its character", "@", "KeyQ", ALTGR, WebKey::pcKey, "@"},
      {"a code page 437 letter", "\xc3\xa9", "Digit2", NONE, WebKey::pcKey, "\x82"},
      {"a symbol whose code page 437 code is a control code", "\xe2\x98\xba", "Digit1", NONE, WebKey::none, ""},
      {"a character code page 437 lacks", "\xe2\x82\xac", "KeyE", NONE, WebKey::none, ""},
      {"a modifier alone", "Shift", "ShiftLeft", SHIFT, WebKey::none, ""},
      {"NumLock itself", "NumLock", "NumLock", numLock(), WebKey::none, ""},
      {"an unknown key name", "MediaPlayPause", "MediaPlayPause", NONE, WebKey::none, ""},
  };
  for (const Case& c : cases) {
    const WebKey k = webKey(c.key, c.code, c.mods);
    EXPECT_EQ(k.kind, c.kind) << c.name;
    // Checked for every kind, so a press that gives nothing must not leave text behind either.
    EXPECT_EQ(k.text, c.text) << c.name;
  }
}

}  // namespace
}  // namespace sq
