#include "platform/hosts/sdl/sdl_keys.h"

#include <cstring>

#include "platform/console/control_codes.h"
#include "platform/console/cp437.h"
#include "platform/console/key_buffer.h"

namespace sq {

namespace {

// The character the US layout gives for a key with Shift held.
char shifted(char c) {
  static const char PLAIN[] = "1234567890-=[]\\;',./`";
  static const char SHIFTED[] = "!@#$%^&*()_+{}|:\"<>?~";
  if (c >= 'a' && c <= 'z') return static_cast<char>(c - 'a' + 'A');
  if (const char* p = std::strchr(PLAIN, c); p && c != '\0') return SHIFTED[p - PLAIN];
  return c;
}

std::string ext(unsigned char scanCode) { return extendedKey(scanCode); }

// The keys that give no character, with and without Ctrl.
std::string navigationKey(SDL_Keycode key, bool ctrl) {
  switch (key) {
    case SDLK_UP: return ext(scan::UP);
    case SDLK_DOWN: return ext(scan::DOWN);
    case SDLK_LEFT: return ext(ctrl ? scan::CTRL_LEFT : scan::LEFT);
    case SDLK_RIGHT: return ext(ctrl ? scan::CTRL_RIGHT : scan::RIGHT);
    case SDLK_HOME: return ext(ctrl ? scan::CTRL_HOME : scan::HOME);
    case SDLK_END: return ext(ctrl ? scan::CTRL_END : scan::END);
    case SDLK_PAGEUP: return ext(scan::PAGE_UP);
    case SDLK_PAGEDOWN: return ext(scan::PAGE_DOWN);
    case SDLK_INSERT: return ext(scan::INSERT);
    case SDLK_DELETE: return ext(scan::DELETE_KEY);
    default: break;
  }
  if (key >= SDLK_F1 && key <= SDLK_F10) return ext(static_cast<unsigned char>(scan::F1 + (key - SDLK_F1)));
  if (key == SDLK_F11) return ext(scan::F11);
  if (key == SDLK_F12) return ext(scan::F12);
  return {};
}

// The keypad: digits and the point while NumLock is on, the navigation keys
// beneath them while it is off. The operator keys and Enter ignore NumLock.
bool keypadKey(SDL_Keycode key, bool numLock, bool ctrl, std::string& out) {
  struct Pad {
    SDL_Keycode key;
    char digit;
    SDL_Keycode navigation;
  };
  static constexpr Pad PADS[] = {
      {SDLK_KP_0, '0', SDLK_INSERT}, {SDLK_KP_1, '1', SDLK_END},      {SDLK_KP_2, '2', SDLK_DOWN},
      {SDLK_KP_3, '3', SDLK_PAGEDOWN}, {SDLK_KP_4, '4', SDLK_LEFT},   {SDLK_KP_5, '5', SDLK_UNKNOWN},
      {SDLK_KP_6, '6', SDLK_RIGHT},  {SDLK_KP_7, '7', SDLK_HOME},     {SDLK_KP_8, '8', SDLK_UP},
      {SDLK_KP_9, '9', SDLK_PAGEUP}, {SDLK_KP_PERIOD, '.', SDLK_DELETE},
  };
  for (const Pad& p : PADS) {
    if (p.key != key) continue;
    out = numLock ? std::string(1, p.digit) : navigationKey(p.navigation, ctrl);
    return true;
  }
  switch (key) {
    case SDLK_KP_DIVIDE: out = "/"; return true;
    case SDLK_KP_MULTIPLY: out = "*"; return true;
    case SDLK_KP_MINUS: out = "-"; return true;
    case SDLK_KP_PLUS: out = "+"; return true;
    case SDLK_KP_ENTER: out = "\r"; return true;
    default: return false;
  }
}

}  // namespace

std::string pcKeyText(SDL_Keycode key, Uint16 mods, bool numLock) {
  const bool shift = mods & KMOD_SHIFT;
  const bool ctrl = mods & KMOD_CTRL;
  // AltGr reaches SDL as Mode (or right Alt); only the left Alt makes Alt codes.
  const bool alt = (mods & KMOD_LALT) && !(mods & KMOD_MODE);
  const bool caps = mods & KMOD_CAPS;

  std::string out;
  if (keypadKey(key, numLock, ctrl, out)) return out;
  if (std::string nav = navigationKey(key, ctrl); !nav.empty()) return nav;

  switch (key) {
    case SDLK_RETURN: return "\r";
    case SDLK_BACKSPACE: return "\b";
    case SDLK_TAB: return "\t";
    case SDLK_ESCAPE: return "\x1b";
    default: break;
  }

  // Key codes of printable keys are their unshifted characters.
  if (key < 32 || key > 0x10FFFF || (key & SDLK_SCANCODE_MASK)) return {};
  if (key < 128) {
    const char c = static_cast<char>(key);
    const bool letter = c >= 'a' && c <= 'z';
    const bool digit = c >= '0' && c <= '9';
    if (alt && (letter || digit)) return ext(altScanCode(c));
    if (alt) return {};
    if (ctrl && letter) return std::string(1, static_cast<char>(c - 'a' + 1));
    if (ctrl) return {};
    // Caps Lock turns letters only; Shift with Caps Lock gives small letters.
    const bool upper = letter ? shift != caps : shift;
    return std::string(1, upper ? shifted(c) : c);
  }
  // A character of another layout: given when code page 437 has it.
  if (alt || ctrl) return {};
  char32_t cp = static_cast<char32_t>(key);
  if (shift != caps) {
    // The common Latin-1 small letters have their capitals 32 below.
    if (cp >= 0xE0 && cp <= 0xFE && cp != 0xF7) cp -= 32;
  }
  if (auto code = unicodeToCp437(cp); code && *code >= control::FIRST_GLYPH) return std::string(1, static_cast<char>(*code));
  return {};
}

}  // namespace sq
