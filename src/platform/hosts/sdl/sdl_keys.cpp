#include "platform/hosts/sdl/sdl_keys.h"

#include "platform/console/control_codes.h"
#include "platform/console/cp437.h"
#include "platform/console/key_buffer.h"

namespace sq {

namespace {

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

// The digit of a top-row key, by its place, or 0.
char topRowDigit(SDL_Scancode scanCode) {
  if (scanCode >= SDL_SCANCODE_1 && scanCode <= SDL_SCANCODE_9) return static_cast<char>('1' + (scanCode - SDL_SCANCODE_1));
  return scanCode == SDL_SCANCODE_0 ? '0' : 0;
}

// The next code point of UTF-8 text, advancing past it; 0 for a byte that
// does not start a whole, shortest form (skipped on its own).
char32_t takeCodePoint(const unsigned char*& p) {
  const unsigned char b = *p++;
  if (b < 0x80) return b;
  int more = 0;
  if (b >= 0xC2 && b <= 0xDF) more = 1;
  else if (b >= 0xE0 && b <= 0xEF) more = 2;
  else if (b >= 0xF0 && b <= 0xF4) more = 3;
  else return 0;
  char32_t cp = b & (0x3F >> more);
  for (int i = 0; i < more; ++i, ++p) {
    if ((*p & 0xC0) != 0x80) return 0;
    cp = (cp << 6) | (*p & 0x3F);
  }
  const bool overlong = (more == 2 && cp < 0x800) || (more == 3 && cp < 0x10000);
  return overlong || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF) ? 0 : cp;
}

}  // namespace

PcKeyPress pcKeyPress(SDL_Keycode key, SDL_Scancode scanCode, Uint16 mods, bool numLock, bool lineInput) {
  const bool ctrl = mods & KMOD_CTRL;
  // AltGr reaches SDL as Mode (or right Alt); only the left Alt makes Alt codes.
  const bool alt = (mods & KMOD_LALT) && !(mods & KMOD_MODE);

  std::string out;
  if (keypadKey(key, numLock, ctrl, out)) return {out};
  if (std::string nav = navigationKey(key, ctrl); !nav.empty()) return {nav};

  switch (key) {
    case SDLK_RETURN: return {"\r"};
    case SDLK_BACKSPACE: return {"\b"};
    case SDLK_TAB: return {"\t"};
    case SDLK_ESCAPE: return {"\x1b"};
    default: break;
  }

  // Key codes of printable keys are the characters their keys type unshifted.
  if (key < 32 || key > 0x10FFFF || (key & SDLK_SCANCODE_MASK)) return {};
  const bool letter = key >= 'a' && key <= 'z';
  const bool digit = key >= '0' && key <= '9';
  if (alt) return {letter || digit ? ext(altScanCode(static_cast<char>(key))) : ""};
  if (ctrl) return {letter ? std::string(1, static_cast<char>(key - 'a' + 1)) : ""};
  const bool modified = mods & (KMOD_SHIFT | KMOD_ALT | KMOD_GUI | KMOD_MODE);
  if (!lineInput && !modified) {
    if (const char d = topRowDigit(scanCode)) return {std::string(1, d)};
  }
  return {"", true};
}

std::vector<std::string> pcTypedKeys(const char* utf8) {
  std::vector<std::string> keys;
  for (auto p = reinterpret_cast<const unsigned char*>(utf8); *p != 0;) {
    const char32_t cp = takeCodePoint(p);
    if (cp < control::FIRST_GLYPH || cp == 0x7F) continue;
    if (cp < 0x80) {
      keys.emplace_back(1, static_cast<char>(cp));
    } else if (auto code = unicodeToCp437(cp); code && *code >= control::FIRST_GLYPH) {
      keys.emplace_back(1, static_cast<char>(*code));
    }
  }
  return keys;
}

}  // namespace sq
