#include "platform/hosts/sdl/sdl_keys.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/console/key_buffer.h"

namespace sq {
namespace {

struct KeyCase {
  const char* name;
  SDL_Keycode key;
  Uint16 mods;
  bool numLock;
  std::string text;
};

std::string ext(unsigned char code) { return extendedKey(code); }

const KeyCase CASES[] = {
    // Characters, with Shift and Caps Lock.
    {"letter", SDLK_a, KMOD_NONE, true, "a"},
    {"shifted letter", SDLK_a, KMOD_LSHIFT, true, "A"},
    {"caps lock letter", SDLK_q, KMOD_CAPS, true, "Q"},
    {"shift with caps lock", SDLK_q, KMOD_CAPS | KMOD_RSHIFT, true, "q"},
    {"caps lock leaves digits", SDLK_1, KMOD_CAPS, true, "1"},
    {"shifted digit", SDLK_1, KMOD_LSHIFT, true, "!"},
    {"shifted punctuation", SDLK_SLASH, KMOD_LSHIFT, true, "?"},
    {"space", SDLK_SPACE, KMOD_NONE, true, " "},
    {"top-row digit without numlock", SDLK_8, KMOD_NONE, false, "8"},
    // Control characters.
    {"enter", SDLK_RETURN, KMOD_NONE, true, "\r"},
    {"keypad enter", SDLK_KP_ENTER, KMOD_NONE, false, "\r"},
    {"backspace", SDLK_BACKSPACE, KMOD_NONE, true, "\b"},
    {"tab", SDLK_TAB, KMOD_NONE, true, "\t"},
    {"escape", SDLK_ESCAPE, KMOD_NONE, true, "\x1b"},
    {"ctrl+a", SDLK_a, KMOD_LCTRL, true, "\x01"},
    {"ctrl+c", SDLK_c, KMOD_RCTRL, true, "\x03"},
    {"ctrl+z", SDLK_z, KMOD_LCTRL | KMOD_LSHIFT, true, "\x1a"},
    // Keys without a character.
    {"up", SDLK_UP, KMOD_NONE, true, ext(72)},
    {"left", SDLK_LEFT, KMOD_NONE, true, ext(75)},
    {"right", SDLK_RIGHT, KMOD_NONE, true, ext(77)},
    {"down", SDLK_DOWN, KMOD_NONE, true, ext(80)},
    {"home", SDLK_HOME, KMOD_NONE, true, ext(71)},
    {"end", SDLK_END, KMOD_NONE, true, ext(79)},
    {"page up", SDLK_PAGEUP, KMOD_NONE, true, ext(73)},
    {"page down", SDLK_PAGEDOWN, KMOD_NONE, true, ext(81)},
    {"insert", SDLK_INSERT, KMOD_NONE, true, ext(82)},
    {"delete", SDLK_DELETE, KMOD_NONE, true, ext(83)},
    {"ctrl+left", SDLK_LEFT, KMOD_LCTRL, true, ext(115)},
    {"ctrl+right", SDLK_RIGHT, KMOD_LCTRL, true, ext(116)},
    {"ctrl+end", SDLK_END, KMOD_LCTRL, true, ext(117)},
    {"ctrl+home", SDLK_HOME, KMOD_LCTRL, true, ext(119)},
    {"F1", SDLK_F1, KMOD_NONE, true, ext(59)},
    {"F10", SDLK_F10, KMOD_NONE, true, ext(68)},
    {"F11", SDLK_F11, KMOD_NONE, true, ext(133)},
    {"F12", SDLK_F12, KMOD_NONE, true, ext(134)},
    {"alt+q", SDLK_q, KMOD_LALT, true, ext(16)},
    {"alt+m", SDLK_m, KMOD_LALT, true, ext(50)},
    {"alt+1", SDLK_1, KMOD_LALT, true, ext(120)},
    {"alt+0", SDLK_0, KMOD_LALT, true, ext(129)},
    {"alt with punctuation gives nothing", SDLK_COMMA, KMOD_LALT, true, ""},
    // The keypad follows NumLock.
    {"keypad 8 with numlock", SDLK_KP_8, KMOD_NONE, true, "8"},
    {"keypad 4 with numlock", SDLK_KP_4, KMOD_NONE, true, "4"},
    {"keypad 6 with numlock", SDLK_KP_6, KMOD_NONE, true, "6"},
    {"keypad 2 with numlock", SDLK_KP_2, KMOD_NONE, true, "2"},
    {"keypad 8 without numlock", SDLK_KP_8, KMOD_NONE, false, ext(72)},
    {"keypad 4 without numlock", SDLK_KP_4, KMOD_NONE, false, ext(75)},
    {"keypad 6 without numlock", SDLK_KP_6, KMOD_NONE, false, ext(77)},
    {"keypad 2 without numlock", SDLK_KP_2, KMOD_NONE, false, ext(80)},
    {"keypad 7 without numlock", SDLK_KP_7, KMOD_NONE, false, ext(71)},
    {"keypad point without numlock", SDLK_KP_PERIOD, KMOD_NONE, false, ext(83)},
    {"keypad 5 without numlock", SDLK_KP_5, KMOD_NONE, false, ""},
    {"keypad plus", SDLK_KP_PLUS, KMOD_NONE, false, "+"},
    // Keys that give the program nothing.
    {"shift alone", SDLK_LSHIFT, KMOD_LSHIFT, true, ""},
    {"print screen", SDLK_PRINTSCREEN, KMOD_NONE, true, ""},
    {"caps lock key", SDLK_CAPSLOCK, KMOD_NONE, true, ""},
    // A character of another layout that code page 437 has.
    {"e acute", 0xE9, KMOD_NONE, true, "\x82"},
    {"capital e acute", 0xE9, KMOD_LSHIFT, true, "\x90"},
    {"a character code page 437 lacks", 0x20AC, KMOD_NONE, true, ""},
};

TEST(SdlKeys, KeyPressesGiveTheirPcKeyTexts) {
  for (const KeyCase& c : CASES) EXPECT_EQ(pcKeyText(c.key, c.mods, c.numLock), c.text) << c.name;
}

}  // namespace
}  // namespace sq
