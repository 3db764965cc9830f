/*
 * Checks two pure translations from SDL input to the key texts a PC program reads: a key press
 * with its modifiers, through pcKeyPress, and UTF-8 text input, through pcTypedKeys. Both are
 * table driven, and each row carries a name that is printed when it fails. The two halves meet at
 * the typed flag: a press whose character depends on the layout yields no text of its own, only
 * the flag, and the character is expected from text input instead. No window or SDL start-up is
 * needed, since the functions are called directly with SDL's constants.
 */
#include "platform/hosts/sdl/sdl_keys.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/console/key_buffer.h"

namespace sq {
namespace {

// A key whose character comes from the layout's text input.
constexpr const char* TYPED = "(typed)";

// One press and its expected result. The rows are filled by position, so a field added or moved
// here shifts the meaning of each row in CASES.
struct KeyCase {
  const char* name;
  // What the layout puts on the key, so 0xE9 stands for a key that gives é.
  SDL_Keycode key;
  // The key's physical place, whatever the layout. Key 0xE9 at SDL_SCANCODE_2 must give "2"
  // outside a line, which can only come from the place.
  SDL_Scancode scanCode;
  Uint16 mods;
  // Passed apart from mods: no row sets KMOD_NUM, so the keypad rows depend on this flag alone.
  bool numLock;
  // Whether the program is reading a line. It decides plain top-row digits: SDLK_2 is TYPED when
  // true, while SDLK_8 gives "8" directly when false.
  bool lineInput;
  // An empty string means the press gives no key at all, which is a different result from TYPED.
  std::string text;  // or TYPED
};

// The parameter is unsigned because codes such as 133 and 134 for F11 and F12 do not fit a signed
// char.
std::string ext(unsigned char code) { return extendedKey(code); }

// For rows whose result must follow from the key code and modifiers alone, such as the arrows and
// function keys.
constexpr SDL_Scancode NONE = SDL_SCANCODE_UNKNOWN;

// Neighbouring rows pin down which rule wins. Left Alt with Q gives ext(16), but with KMOD_MODE
// added it counts as AltGr and the layout's character is TYPED. Shift or AltGr on a top-row key
// outside a line also leaves the character to the layout, while Caps Lock does not: 0xE0 at
// SDL_SCANCODE_0 with KMOD_CAPS still gives "0". Ctrl turns a letter into its place in the
// alphabet, so Ctrl+Z is 26, "\x1a", even with Shift held.
const KeyCase CASES[] = {
    // Characters are the layout's: Shift, Caps Lock and AltGr included.
    {"letter", SDLK_a, SDL_SCANCODE_A, KMOD_NONE, true, true, TYPED},
    {"letter outside a line", SDLK_a, SDL_SCANCODE_A, KMOD_NONE, true, false, TYPED},
    {"shifted letter", SDLK_a, SDL_SCANCODE_A, KMOD_LSHIFT, true, true, TYPED},
    {"caps lock letter", SDLK_q, SDL_SCANCODE_Q, KMOD_CAPS, true, true, TYPED},
    {"shifted digit", SDLK_5, SDL_SCANCODE_5, KMOD_LSHIFT, true, true, TYPED},
    {"shifted digit outside a line", SDLK_5, SDL_SCANCODE_5, KMOD_LSHIFT, true, false, TYPED},
    {"punctuation", SDLK_SLASH, SDL_SCANCODE_SLASH, KMOD_NONE, true, false, TYPED},
    {"space", SDLK_SPACE, SDL_SCANCODE_SPACE, KMOD_NONE, true, true, TYPED},
    {"a character of another layout", 0xE9, SDL_SCANCODE_2, KMOD_NONE, true, true, TYPED},
    {"right alt (altgr) with a letter", SDLK_q, SDL_SCANCODE_Q, KMOD_RALT, true, true, TYPED},
    {"mode (altgr) with a letter", SDLK_q, SDL_SCANCODE_Q, KMOD_MODE, true, true, TYPED},
    {"left alt with mode (altgr)", SDLK_q, SDL_SCANCODE_Q, KMOD_LALT | KMOD_MODE, true, true, TYPED},
    {"top-row digit in a line", SDLK_2, SDL_SCANCODE_2, KMOD_NONE, true, true, TYPED},
    {"top-row digit with altgr outside a line", SDLK_0, SDL_SCANCODE_0, KMOD_RALT, true, false, TYPED},
    // X11 reports AltGr as the mode switch alone, without right Alt.
    {"top-row digit with altgr as X11 reports it, outside a line", SDLK_0, SDL_SCANCODE_0, KMOD_MODE, true, false, TYPED},
    {"french top-row 9 (ç) with altgr as X11 reports it", 0xE7, SDL_SCANCODE_9, KMOD_MODE, true, false, TYPED},
    // Outside a line the top-row keys give their digits by place, whatever
    // the layout types there (é, _, & on a French one).
    {"top-row digit outside a line", SDLK_8, SDL_SCANCODE_8, KMOD_NONE, false, false, "8"},
    {"top-row 2 of another layout", 0xE9, SDL_SCANCODE_2, KMOD_NONE, true, false, "2"},
    {"top-row 0 of another layout", 0xE0, SDL_SCANCODE_0, KMOD_CAPS, true, false, "0"},
    {"french top-row 9 (ç) outside a line", 0xE7, SDL_SCANCODE_9, KMOD_NONE, true, false, "9"},
    {"a letter at a top-row place", SDLK_a, SDL_SCANCODE_1, KMOD_NONE, true, false, "1"},
    // Control characters.
    {"enter", SDLK_RETURN, SDL_SCANCODE_RETURN, KMOD_NONE, true, true, "\r"},
    {"keypad enter", SDLK_KP_ENTER, SDL_SCANCODE_KP_ENTER, KMOD_NONE, false, true, "\r"},
    {"backspace", SDLK_BACKSPACE, SDL_SCANCODE_BACKSPACE, KMOD_NONE, true, true, "\b"},
    {"tab", SDLK_TAB, SDL_SCANCODE_TAB, KMOD_NONE, true, true, "\t"},
    {"escape", SDLK_ESCAPE, SDL_SCANCODE_ESCAPE, KMOD_NONE, true, true, "\x1b"},
    {"ctrl+a", SDLK_a, SDL_SCANCODE_A, KMOD_LCTRL, true, true, "\x01"},
    {"ctrl+c", SDLK_c, SDL_SCANCODE_C, KMOD_RCTRL, true, true, "\x03"},
    {"ctrl+z", SDLK_z, SDL_SCANCODE_Z, KMOD_LCTRL | KMOD_LSHIFT, true, true, "\x1a"},
    {"ctrl with a digit gives nothing", SDLK_1, SDL_SCANCODE_1, KMOD_LCTRL, true, false, ""},
    // Keys without a character.
    {"up", SDLK_UP, NONE, KMOD_NONE, true, true, ext(72)},
    {"left", SDLK_LEFT, NONE, KMOD_NONE, true, true, ext(75)},
    {"right", SDLK_RIGHT, NONE, KMOD_NONE, true, true, ext(77)},
    {"down", SDLK_DOWN, NONE, KMOD_NONE, true, true, ext(80)},
    {"home", SDLK_HOME, NONE, KMOD_NONE, true, true, ext(71)},
    {"end", SDLK_END, NONE, KMOD_NONE, true, true, ext(79)},
    {"page up", SDLK_PAGEUP, NONE, KMOD_NONE, true, true, ext(73)},
    {"page down", SDLK_PAGEDOWN, NONE, KMOD_NONE, true, true, ext(81)},
    {"insert", SDLK_INSERT, NONE, KMOD_NONE, true, true, ext(82)},
    {"delete", SDLK_DELETE, NONE, KMOD_NONE, true, true, ext(83)},
    {"ctrl+left", SDLK_LEFT, NONE, KMOD_LCTRL, true, true, ext(115)},
    {"ctrl+right", SDLK_RIGHT, NONE, KMOD_LCTRL, true, true, ext(116)},
    {"ctrl+end", SDLK_END, NONE, KMOD_LCTRL, true, true, ext(117)},
    {"ctrl+home", SDLK_HOME, NONE, KMOD_LCTRL, true, true, ext(119)},
    {"F1", SDLK_F1, NONE, KMOD_NONE, true, true, ext(59)},
    {"F10", SDLK_F10, NONE, KMOD_NONE, true, true, ext(68)},
    {"F11", SDLK_F11, NONE, KMOD_NONE, true, true, ext(133)},
    {"F12", SDLK_F12, NONE, KMOD_NONE, true, true, ext(134)},
    {"alt+q", SDLK_q, SDL_SCANCODE_Q, KMOD_LALT, true, true, ext(16)},
    {"alt+m", SDLK_m, SDL_SCANCODE_M, KMOD_LALT, true, false, ext(50)},
    {"alt+1", SDLK_1, SDL_SCANCODE_1, KMOD_LALT, true, false, ext(120)},
    {"alt+0", SDLK_0, SDL_SCANCODE_0, KMOD_LALT, true, true, ext(129)},
    {"alt with punctuation gives nothing", SDLK_COMMA, SDL_SCANCODE_COMMA, KMOD_LALT, true, true, ""},
    {"alt with another layout's character gives nothing", 0xE9, SDL_SCANCODE_2, KMOD_LALT, true, true, ""},
    // The keypad follows NumLock.
    {"keypad 8 with numlock", SDLK_KP_8, SDL_SCANCODE_KP_8, KMOD_NONE, true, false, "8"},
    {"keypad 4 with numlock", SDLK_KP_4, SDL_SCANCODE_KP_4, KMOD_NONE, true, true, "4"},
    {"keypad 6 with numlock", SDLK_KP_6, SDL_SCANCODE_KP_6, KMOD_NONE, true, false, "6"},
    {"keypad 2 with numlock", SDLK_KP_2, SDL_SCANCODE_KP_2, KMOD_NONE, true, false, "2"},
    {"keypad 8 without numlock", SDLK_KP_8, SDL_SCANCODE_KP_8, KMOD_NONE, false, false, ext(72)},
    {"keypad 4 without numlock", SDLK_KP_4, SDL_SCANCODE_KP_4, KMOD_NONE, false, false, ext(75)},
    {"keypad 6 without numlock", SDLK_KP_6, SDL_SCANCODE_KP_6, KMOD_NONE, false, false, ext(77)},
    {"keypad 2 without numlock", SDLK_KP_2, SDL_SCANCODE_KP_2, KMOD_NONE, false, false, ext(80)},
    {"keypad 7 without numlock", SDLK_KP_7, SDL_SCANCODE_KP_7, KMOD_NONE, false, false, ext(71)},
    {"keypad point without numlock", SDLK_KP_PERIOD, SDL_SCANCODE_KP_PERIOD, KMOD_NONE, false, true, ext(83)},
    {"keypad 5 without numlock", SDLK_KP_5, SDL_SCANCODE_KP_5, KMOD_NONE, false, false, ""},
    {"keypad plus", SDLK_KP_PLUS, SDL_SCANCODE_KP_PLUS, KMOD_NONE, false, true, "+"},
    // Keys that give the program nothing.
    {"shift alone", SDLK_LSHIFT, SDL_SCANCODE_LSHIFT, KMOD_LSHIFT, true, true, ""},
    {"print screen", SDLK_PRINTSCREEN, SDL_SCANCODE_PRINTSCREEN, KMOD_NONE, true, true, ""},
    {"caps lock key", SDLK_CAPSLOCK, SDL_SCANCODE_CAPSLOCK, KMOD_NONE, true, true, ""},
    {"a dead key", SDL_SCANCODE_TO_KEYCODE(SDL_SCANCODE_LEFTBRACKET), SDL_SCANCODE_LEFTBRACKET, KMOD_NONE, true, true, ""},
};

// The EXPECT checks do not stop the loop, so one run reports all the rows that fail.
TEST(SdlKeys, KeyPressesGiveTheirPcKeyTexts) {
  for (const KeyCase& c : CASES) {
    const PcKeyPress press = pcKeyPress(c.key, c.scanCode, c.mods, c.numLock, c.lineInput);
    // Compares contents, not pointers, because c.text is a std::string.
    if (c.text == TYPED) {
      EXPECT_TRUE(press.typed) << c.name;
      EXPECT_EQ(press.text, "") << c.name;
    } else {
      // Needed even where the expected text is empty: Shift alone and a plain letter both have
      // empty text, and only this flag tells them apart.
      EXPECT_FALSE(press.typed) << c.name;
      EXPECT_EQ(press.text, c.text) << c.name;
    }
  }
}

// The whole list is compared, so a lost, extra or reordered key fails. Characters that cannot be
// shown are dropped without a placeholder, and those after them must still come through.
TEST(SdlKeys, TypedTextGivesOneKeyPerCharacterCodePage437Shows) {
  struct TextCase {
    const char* name;
    // Ends at the first zero byte, so the cut-off row has only the terminator after its lead byte.
    const char* utf8;
    std::vector<std::string> keys;
  };
  // Literals are split before a letter such as "b" because a hex escape would otherwise take it in
  // as another digit. The letter after malformed bytes shows that decoding resumes: "\x80" then
  // "d" gives just "d". The overlong row holds two long spellings of "/" (0x2F), so a lenient
  // decoder would give "/", "/", "e" instead of "e" alone.
  const TextCase TEXTS[] = {
      {"ascii", "a5%", {"a", "5", "%"}},
      {"french top row", "\xC3\xA9\xC3\xA8\xC3\xA7\xC3\xA0", {"\x82", "\x8A", "\x87", "\x85"}},
      {"german altgr and shift", "@\"/", {"@", "\"", "/"}},
      {"a character code page 437 lacks", "\xE2\x82\xAC", {}},
      {"control characters and delete", "\x01\x1b\x7f" "b", {"b"}},
      {"a four-byte character", "\xF0\x9F\x98\x80" "c", {"c"}},
      {"a cut-off sequence", "\xC3", {}},
      {"a stray continuation byte", "\x80" "d", {"d"}},
      {"an overlong form", "\xC0\xAF" "\xE0\x80\xAF" "e", {"e"}},
      {"a surrogate", "\xED\xA0\x80" "f", {"f"}},
  };
  for (const TextCase& t : TEXTS) EXPECT_EQ(pcTypedKeys(t.utf8), t.keys) << t.name;
}

}  // namespace
}  // namespace sq
