#include "platform/hosts/web/web_keys.h"

#include "platform/console/cp437.h"
#include "platform/console/key_buffer.h"

namespace sq {

namespace {

WebKey text(std::string t) { return {WebKey::pcKey, std::move(t)}; }
WebKey ext(unsigned char scanCode) { return text(extendedKey(scanCode)); }

// The keys that give no character, by their KeyboardEvent.key names.
WebKey navigationKey(std::string_view key, bool ctrl) {
  struct Nav {
    std::string_view name;
    unsigned char plain, withCtrl;
  };
  static constexpr Nav NAVS[] = {
      {"ArrowUp", scan::UP, scan::UP},          {"ArrowDown", scan::DOWN, scan::DOWN},
      {"ArrowLeft", scan::LEFT, scan::CTRL_LEFT}, {"ArrowRight", scan::RIGHT, scan::CTRL_RIGHT},
      {"Home", scan::HOME, scan::CTRL_HOME},    {"End", scan::END, scan::CTRL_END},
      {"PageUp", scan::PAGE_UP, scan::PAGE_UP}, {"PageDown", scan::PAGE_DOWN, scan::PAGE_DOWN},
      {"Insert", scan::INSERT, scan::INSERT},   {"Delete", scan::DELETE_KEY, scan::DELETE_KEY},
      {"F11", scan::F11, scan::F11},            {"F12", scan::F12, scan::F12},
  };
  for (const Nav& n : NAVS)
    if (n.name == key) return ext(ctrl ? n.withCtrl : n.plain);
  // F1 to F10.
  if (key.size() >= 2 && key.size() <= 3 && key[0] == 'F') {
    int n = 0;
    for (const char c : key.substr(1)) n = c >= '0' && c <= '9' ? n * 10 + (c - '0') : -1;
    if (n >= 1 && n <= 10) return ext(static_cast<unsigned char>(scan::F1 + n - 1));
  }
  return {};
}

// The keypad by its physical key: digits and the point while NumLock is on,
// the navigation keys beneath them while it is off. The operator keys and
// Enter ignore NumLock.
bool keypadKey(std::string_view code, bool numLock, bool ctrl, WebKey& out) {
  struct Pad {
    std::string_view code;
    char digit;
    std::string_view navigation;
  };
  static constexpr Pad PADS[] = {
      {"Numpad0", '0', "Insert"},   {"Numpad1", '1', "End"},  {"Numpad2", '2', "ArrowDown"},
      {"Numpad3", '3', "PageDown"}, {"Numpad4", '4', "ArrowLeft"}, {"Numpad5", '5', ""},
      {"Numpad6", '6', "ArrowRight"}, {"Numpad7", '7', "Home"}, {"Numpad8", '8', "ArrowUp"},
      {"Numpad9", '9', "PageUp"},   {"NumpadDecimal", '.', "Delete"},
  };
  for (const Pad& p : PADS) {
    if (p.code != code) continue;
    out = numLock ? text(std::string(1, p.digit)) : navigationKey(p.navigation, ctrl);
    return true;
  }
  struct Op {
    std::string_view code;
    const char* text;
  };
  static constexpr Op OPS[] = {
      {"NumpadDivide", "/"}, {"NumpadMultiply", "*"}, {"NumpadSubtract", "-"}, {"NumpadAdd", "+"}, {"NumpadEnter", "\r"},
  };
  for (const Op& o : OPS) {
    if (o.code != code) continue;
    out = text(o.text);
    return true;
  }
  return false;
}

// The one code point of a key's character, or 0 when `key` is a key name.
char32_t singleCodePoint(std::string_view key) {
  if (key.empty()) return 0;
  const auto b = static_cast<unsigned char>(key[0]);
  std::size_t length = b < 0x80 ? 1 : b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : b >= 0xC0 ? 2 : 0;
  if (length == 0 || key.size() != length) return 0;
  char32_t cp = length == 1 ? b : b & (0x3F >> (length - 1));
  for (std::size_t i = 1; i < length; ++i) {
    const auto c = static_cast<unsigned char>(key[i]);
    if ((c & 0xC0) != 0x80) return 0;
    cp = (cp << 6) | (c & 0x3F);
  }
  return cp;
}

// The letter or digit of a physical key ("KeyQ", "Digit1"), whatever the layout, or 0.
char physicalLetterOrDigit(std::string_view code) {
  if (code.size() == 4 && code.substr(0, 3) == "Key" && code[3] >= 'A' && code[3] <= 'Z')
    return static_cast<char>(code[3] - 'A' + 'a');
  if (code.size() == 6 && code.substr(0, 5) == "Digit" && code[5] >= '0' && code[5] <= '9') return code[5];
  return 0;
}

}  // namespace

WebKey webKey(std::string_view key, std::string_view code, WebModifiers mods) {
  // AltGr reaches the page as Ctrl+Alt on some systems: it gives characters, not Alt or Ctrl codes.
  const bool ctrl = mods.ctrl && !mods.altGraph;
  const bool alt = mods.alt && !mods.altGraph;
  // Ctrl+Break is not a key: it is noticed at once.
  if (ctrl && (code == "Pause" || key == "Cancel")) return {WebKey::brk, {}};

  WebKey out;
  if (keypadKey(code, mods.numLock, ctrl, out)) return out;
  if (WebKey nav = navigationKey(key, ctrl); nav.kind != WebKey::none) return nav;
  if (key == "Enter") return text("\r");
  if (key == "Backspace") return text("\b");
  if (key == "Tab") return text("\t");
  if (key == "Escape") return text("\x1b");

  const char32_t cp = singleCodePoint(key);
  if (cp < 32) return {};
  // Alt and Ctrl with a letter or digit go by the physical key, as the PC's do.
  if (alt || ctrl) {
    char c = physicalLetterOrDigit(code);
    if (c == 0 && cp < 128) c = static_cast<char>(cp >= 'A' && cp <= 'Z' ? cp - 'A' + 'a' : cp);
    const bool letter = c >= 'a' && c <= 'z', digit = c >= '0' && c <= '9';
    if (alt) return letter || digit ? ext(altScanCode(c)) : WebKey{};
    return letter ? text(std::string(1, static_cast<char>(c - 'a' + 1))) : WebKey{};
  }
  // The layout has already applied Shift and Caps Lock to the character.
  if (cp < 128) return text(std::string(1, static_cast<char>(cp)));
  if (auto c = unicodeToCp437(cp); c && *c >= 32) return text(std::string(1, static_cast<char>(*c)));
  return {};
}

}  // namespace sq
