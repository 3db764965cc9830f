#include "platform/hosts/terminal/terminal_cells.h"

#include "platform/console/cp437.h"

namespace sq {

bool printableCodePoint(char32_t cp) {
  if (cp < 0x20 || (cp >= 0x7F && cp < 0xA0)) return false;
  if (cp >= 0xD800 && cp <= 0xDFFF) return false;
  return cp <= 0x10FFFF;
}

char32_t terminalGlyph(std::uint8_t code) {
  const char32_t cp = cp437ToUnicode(code);
  return printableCodePoint(cp) ? cp : U'?';
}

TerminalCell terminalCell(const Screen& screen, int row, int column) {
  if (screen.mode() == TEXT_80x25) {
    const TextCell& c = screen.textCell(row, column);
    return {terminalGlyph(c.code), static_cast<std::uint8_t>(c.fg % 16), static_cast<std::uint8_t>(c.bg % 8), c.fg >= 16};
  }
  const GraphicsCell& c = screen.graphicsCell(row, column);
  return {terminalGlyph(c.code), static_cast<std::uint8_t>(c.fg % 16), 0, false};
}

}  // namespace sq
