// The terminal's output path for arbitrary screen contents: whatever the
// program writes, every cell reaches the terminal as one printable character
// in valid UTF-8, never as a control byte, and the renderer's bytes hold
// nothing but that text and its own CSI sequences.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "platform/console/cp437.h"
#include "platform/console/screen.h"
#include "platform/hosts/terminal/terminal_cells.h"
#include "platform/hosts/terminal/terminal_render.h"

namespace {

// Checks that the bytes are valid UTF-8 holding no C0 or C1 control and no DEL.
bool safeUtf8(const std::string& s) {
  for (std::size_t i = 0; i < s.size();) {
    const auto b = static_cast<unsigned char>(s[i]);
    int n = b < 0x80 ? 1 : (b & 0xE0) == 0xC0 ? 2 : (b & 0xF0) == 0xE0 ? 3 : (b & 0xF8) == 0xF0 ? 4 : 0;
    if (n == 0 || i + n > s.size()) return false;
    char32_t cp = n == 1 ? b : b & (0x7F >> n);
    for (int k = 1; k < n; ++k) {
      const auto c = static_cast<unsigned char>(s[i + k]);
      if ((c & 0xC0) != 0x80) return false;
      cp = cp << 6 | (c & 0x3F);
    }
    if (cp < 0x20 || (cp >= 0x7F && cp < 0xA0)) return false;
    i += static_cast<std::size_t>(n);
  }
  return true;
}

// The bytes with each CSI sequence (ESC [ digits and semicolons, a final
// letter) taken out; false when an ESC starts anything else.
bool withoutSequences(const std::string& bytes, std::string& text) {
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (bytes[i] != '\x1b') {
      text += bytes[i];
      continue;
    }
    if (i + 1 >= bytes.size() || bytes[i + 1] != '[') return false;
    for (i += 2; i < bytes.size() && (bytes[i] == ';' || bytes[i] == '?' || (bytes[i] >= '0' && bytes[i] <= '9'));) ++i;
    if (i >= bytes.size() || bytes[i] < '@' || bytes[i] > 'z') return false;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  static sq::Screen* screen = new sq::Screen();  // one screen, reused: it is large
  *screen = sq::Screen();
  if (data[0] & 1) screen->setMode(sq::GRAPHICS_640x480);
  screen->setForeground(data[1] % (screen->mode() == sq::TEXT_80x25 ? 32 : 16));
  screen->setBackground((data[1] >> 5) % 16);
  screen->setCursor(1 + data[0] % screen->rows(), 1 + (data[0] >> 1) % 80);
  screen->writeText(std::string_view(reinterpret_cast<const char*>(data + 2), size - 2),
                    (data[0] & 2) != 0 ? sq::END_LINE : sq::LineEnd::stay);
  for (int r = 1; r <= screen->rows(); ++r)
    for (int c = 1; c <= sq::Screen::COLUMNS; ++c) {
      const sq::TerminalCell cell = sq::terminalCell(*screen, r, c);
      std::string bytes;
      sq::appendUtf8(bytes, cell.glyph);
      if (!sq::printableCodePoint(cell.glyph) || !safeUtf8(bytes) || cell.fg > 15 || cell.bg > 7) std::abort();
    }
  sq::TerminalStyle style{static_cast<sq::TerminalColours>(data[0] % 5)};
  // A Latin-1 terminal, and one that wraps at once (with or without insertion).
  const bool latin1 = (data[0] & 8) != 0;
  if (latin1) {
    static const sq::TerminalCharset charset = sq::singleByteCharset(
        [](char32_t cp) { return cp < 0x100 ? std::string(1, static_cast<char>(cp)) : std::string(); },
        [](unsigned char b) { return static_cast<char32_t>(b); });
    style.charset = charset;
  }
  if (data[0] & 16) style.wrapRow = screen->rows();
  if (data[0] & 32) style.insertCharacter = "\x1b[@";
  std::string text;
  const std::string bytes = sq::renderTerminal(sq::TerminalPicture{}, sq::terminalPicture(*screen), style);
  if (!withoutSequences(bytes, text) || !(latin1 ? sq::noControlBytes(text) : safeUtf8(text))) std::abort();
  return 0;
}
