#include "platform/hosts/terminal/terminal_keys.h"

#include <algorithm>
#include <cstdint>

#include "platform/console/control_codes.h"
#include "platform/console/cp437.h"
#include "platform/console/key_buffer.h"

namespace sq {
namespace {

constexpr char ESC = 0x1B;
constexpr char BEL = 0x07;
// CAN and SUB cancel a control string, as on the terminals that define them.
constexpr char CAN = 0x18;
constexpr char SUB = 0x1A;

// The second byte of ESC and one of these opens a control string: DCS (P),
// SOS (X), OSC (]), PM (^), APC (_). Terminals send them as replies (a
// colour asked for, a status report), never for a key.
bool opensControlString(char c) { return c == 'P' || c == 'X' || c == ']' || c == '^' || c == '_'; }

TerminalKeyEvent keyEvent(std::string text) { return {TerminalKeyEvent::key, std::move(text)}; }
TerminalKeyEvent extended(unsigned char scanCode) { return keyEvent(extendedKey(scanCode)); }
TerminalKeyEvent bellEvent() { return {TerminalKeyEvent::bell, {}}; }

// The scan code of a key that the terminal sends as ESC [ n ~ (VT220 and
// xterm numbering; rxvt's 7 and 8 for Home and End), 0 for none.
unsigned char tildeKey(int n) {
  switch (n) {
    case 1: case 7: return scan::HOME;
    case 2: return scan::INSERT;
    case 3: return scan::DELETE_KEY;
    case 4: case 8: return scan::END;
    case 5: return scan::PAGE_UP;
    case 6: return scan::PAGE_DOWN;
    case 11: case 12: case 13: case 14: case 15: return static_cast<unsigned char>(scan::F1 + n - 11);
    case 17: case 18: case 19: case 20: case 21: return static_cast<unsigned char>(scan::F1 + 5 + n - 17);
    case 23: return scan::F11;
    case 24: return scan::F12;
    default: return 0;
  }
}

// The scan code of a key that ends in a letter after CSI or SS3 (cursor
// keys, Home, End, F1-F4), 0 for none.
unsigned char letterKey(char c) {
  switch (c) {
    case 'A': return scan::UP;
    case 'B': return scan::DOWN;
    case 'C': return scan::RIGHT;
    case 'D': return scan::LEFT;
    case 'H': return scan::HOME;
    case 'F': return scan::END;
    case 'P': case 'Q': case 'R': case 'S': return static_cast<unsigned char>(scan::F1 + (c - 'P'));
    default: return 0;
  }
}

// The PC's Ctrl form of a cursor key, or the key itself when it has none.
unsigned char withCtrl(unsigned char key) {
  switch (key) {
    case scan::LEFT: return scan::CTRL_LEFT;
    case scan::RIGHT: return scan::CTRL_RIGHT;
    case scan::END: return scan::CTRL_END;
    case scan::HOME: return scan::CTRL_HOME;
    default: return key;
  }
}

}  // namespace

void TerminalKeyDecoder::feed(std::string_view bytes, std::vector<TerminalKeyEvent>& out) {
  pending_.append(bytes);
  decode(false, out);
}

void TerminalKeyDecoder::expire(std::vector<TerminalKeyEvent>& out) { decode(true, out); }

void TerminalKeyDecoder::decode(bool final, std::vector<TerminalKeyEvent>& out) {
  std::string_view in = pending_;
  while (!in.empty()) {
    const Step step = string_ != ControlString::none ? skipControlString(in, final) : decodeOne(in, final, out);
    if (step == Step::needMore) break;
  }
  pending_.erase(0, pending_.size() - in.size());
  // A control string whose bytes stopped coming before its end was broken
  // off: what came of it is dropped, and what comes next is keys again.
  if (final) string_ = ControlString::none;
}

// Passes over a control string's bytes up to its end: BEL, ST (ESC \), or
// CAN or SUB, which cancel it. Another ESC ends it too and starts a
// sequence of its own, as a terminal would take it.
TerminalKeyDecoder::Step TerminalKeyDecoder::skipControlString(std::string_view& in, bool final) {
  while (!in.empty()) {
    const char c = in[0];
    if (c == ESC) {
      if (in.size() < 2) {
        if (!final) return Step::needMore;
        in.remove_prefix(1);
        break;
      }
      if (in[1] == '\\') in.remove_prefix(2);
      string_ = ControlString::none;
      return Step::done;
    }
    in.remove_prefix(1);
    if (c == BEL || c == CAN || c == SUB) {
      string_ = ControlString::none;
      return Step::done;
    }
  }
  return Step::done;
}

TerminalKeyDecoder::Step TerminalKeyDecoder::decodeOne(std::string_view& in, bool final,
                                                       std::vector<TerminalKeyEvent>& out) {
  const auto c = static_cast<unsigned char>(in[0]);
  if (c == ESC) return decodeEscape(in, final, out);
  if (c >= 0x80) {
    if (!singleByte_) return decodeUtf8(in, final, out);
    decodeSingleByte(in, out);
    return Step::done;
  }
  in.remove_prefix(1);
  if (c == BREAK_KEY) {
    out.push_back({TerminalKeyEvent::brk, {}});
  } else if (c == QUIT_KEY) {
    out.push_back({TerminalKeyEvent::quit, {}});
  } else if (c == 0x7F) {
    out.push_back(keyEvent("\x08"));  // Backspace sends DEL on most terminals
  } else if (c == 0) {
    out.push_back(extended(3));  // Ctrl+Space / Ctrl+@: the PC's Ctrl+2
  } else {
    out.push_back(keyEvent(std::string(1, static_cast<char>(c))));  // Enter 13, Tab 9, ^H 8, Ctrl+letter
  }
  return Step::done;
}

TerminalKeyDecoder::Step TerminalKeyDecoder::decodeEscape(std::string_view& in, bool final,
                                                          std::vector<TerminalKeyEvent>& out) {
  auto loneEsc = [&] {
    in.remove_prefix(1);
    out.push_back(keyEvent(std::string(1, ESC)));
    return Step::done;
  };
  if (in.size() < 2) return final ? loneEsc() : Step::needMore;
  const char second = in[1];

  // A control string comes whole in one burst; ESC and its opening byte
  // alone, with nothing after them in time, are the keys they are typed as
  // (Alt+Shift+P, Esc and ']').
  if (opensControlString(second) && (in.size() > 2 || !final)) {
    if (in.size() < 3) return Step::needMore;
    in.remove_prefix(2);
    string_ = ControlString::inside;
    return Step::done;
  }

  if (second == 'O') {  // SS3: cursor and keypad keys in application mode, F1-F4
    if (in.size() < 3) return final ? loneEsc() : Step::needMore;
    const char k = in[2];
    in.remove_prefix(3);
    if (const unsigned char key = letterKey(k)) {
      out.push_back(extended(key));
    } else if (k >= 'p' && k <= 'y') {
      out.push_back(keyEvent(std::string(1, static_cast<char>('0' + (k - 'p')))));
    } else if (k == 'M') {
      out.push_back(keyEvent("\r"));
    } else if (k == 'c' || k == 'd') {  // rxvt's Ctrl+Right, Ctrl+Left
      out.push_back(extended(k == 'c' ? scan::CTRL_RIGHT : scan::CTRL_LEFT));
    } else {
      static constexpr std::string_view KEYPAD_FROM = "jkmnoX", KEYPAD_TO = "*+-./=";
      const auto at = KEYPAD_FROM.find(k);
      if (at != std::string_view::npos) out.push_back(keyEvent(std::string(1, KEYPAD_TO[at])));
    }
    return Step::done;
  }

  if (second == '[') {  // CSI: parameters, intermediates, one final byte
    std::size_t i = 2;
    if (in.size() > 2 && in[2] == '[') {  // the Linux console's F1-F5: ESC [ [ A-E
      if (in.size() < 4) return final ? loneEsc() : Step::needMore;
      const char k = in[3];
      in.remove_prefix(4);
      if (k >= 'A' && k <= 'E') out.push_back(extended(static_cast<unsigned char>(scan::F1 + (k - 'A'))));
      return Step::done;
    }
    if (in.size() > 2 && in[2] == 'M') {  // a mouse report in the X10 form: ESC [ M and three bytes
      if (in.size() < 6 && !final) return Step::needMore;
      in.remove_prefix(std::min<std::size_t>(in.size(), 6));
      return Step::done;
    }
    while (i < in.size() && static_cast<unsigned char>(in[i]) >= 0x20 && static_cast<unsigned char>(in[i]) <= 0x3F) ++i;
    if (i == in.size()) return final ? loneEsc() : Step::needMore;
    const auto fin = static_cast<unsigned char>(in[i]);
    if (fin < 0x40 || fin > 0x7E) {  // broken off by a control byte: drop what came so far
      in.remove_prefix(i);
      return Step::done;
    }
    const std::string_view params = in.substr(2, i - 2);
    in.remove_prefix(i + 1);
    // "n;m": the key number and the modifier (1 + Shift 1, Alt 2, Ctrl 4).
    int n = 0, modifier = 1;
    bool second_param = false;
    for (const char p : params) {
      if (p == ';') {
        if (second_param) break;
        second_param = true;
        modifier = 0;
      } else if (p >= '0' && p <= '9') {
        int& v = second_param ? modifier : n;
        if (v < 1000) v = v * 10 + (p - '0');
      } else {
        return Step::done;  // private or unknown forms (mouse, focus reports): not keys
      }
    }
    const bool ctrl = modifier > 0 && ((modifier - 1) & 4) != 0;
    unsigned char key = 0;
    if (fin == '~' || fin == '^') {
      key = tildeKey(n);
      if (fin == '^' && key) key = withCtrl(key);  // rxvt marks Ctrl with '^'
    } else if (fin == 'Z') {
      key = 15;  // Shift+Tab
    } else if (fin >= 'a' && fin <= 'd') {
      key = letterKey(static_cast<char>(fin - 'a' + 'A'));  // rxvt's Shift+arrows
    } else {
      key = letterKey(static_cast<char>(fin));
    }
    if (key) out.push_back(extended(ctrl ? withCtrl(key) : key));
    return Step::done;
  }

  if (second == ESC) return loneEsc();
  // Esc and a letter or digit at once: what terminals send for Alt with it.
  if (const unsigned char alt = altScanCode(second)) {
    in.remove_prefix(2);
    out.push_back(extended(alt));
    return Step::done;
  }
  return loneEsc();
}

// The symbols code page 437 shows for the codes below 32 (the heart is 3,
// the note 13) are characters typed, never control keys: without a key of
// their own they ring, as in the window.
static TerminalKeyEvent typedCharacter(std::optional<std::uint8_t> code) {
  if (code && *code >= control::FIRST_GLYPH) return keyEvent(std::string(1, static_cast<char>(*code)));
  return bellEvent();
}

void TerminalKeyDecoder::decodeSingleByte(std::string_view& in, std::vector<TerminalKeyEvent>& out) {
  const auto b = static_cast<unsigned char>(in[0]);
  in.remove_prefix(1);
  const char32_t cp = b >= 0xA0 ? typed_[b - 0xA0] : 0;
  out.push_back(typedCharacter(cp != 0 ? unicodeToCp437(cp) : std::nullopt));
}

TerminalKeyDecoder::Step TerminalKeyDecoder::decodeUtf8(std::string_view& in, bool final,
                                                        std::vector<TerminalKeyEvent>& out) {
  const auto lead = static_cast<unsigned char>(in[0]);
  std::size_t length = 0;
  char32_t cp = 0;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2, cp = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3, cp = lead & 0x0F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4, cp = lead & 0x07;
  } else {
    in.remove_prefix(1);  // a stray continuation byte or a byte no UTF-8 text has
    out.push_back(bellEvent());
    return Step::done;
  }
  std::size_t i = 1;
  for (; i < length && i < in.size(); ++i) {
    const auto b = static_cast<unsigned char>(in[i]);
    if ((b & 0xC0) != 0x80) break;
    cp = (cp << 6) | (b & 0x3F);
  }
  if (i == in.size() && i < length && !final) return Step::needMore;
  in.remove_prefix(i);
  const bool wellFormed = i == length && !(length == 3 && cp < 0x800) && !(length == 4 && (cp < 0x10000 || cp > 0x10FFFF)) &&
                          !(cp >= 0xD800 && cp <= 0xDFFF);
  out.push_back(typedCharacter(wellFormed ? unicodeToCp437(cp) : std::nullopt));
  return Step::done;
}

}  // namespace sq
