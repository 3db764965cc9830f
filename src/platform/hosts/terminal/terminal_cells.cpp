/*
 * Maps code page 437 cells to what a terminal can be sent. terminalGlyph picks the Unicode
 * character, and appendGlyph writes it as UTF-8 or looks up its bytes in the table
 * singleByteCharset filled beforehand. Both routes turn unprintable code points into '?', so
 * screen contents cannot issue terminal commands.
 */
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

char glyphStandIn(std::uint8_t code) {
  // The cases go before the range in the default: 0xBA, 0xC4 and 0xCD lie inside 0xB4-0xDA but are
  // straight lines, not '+'.
  switch (code) {
    case 1: case 2: return '@';                  // the faces: the person
    case 15: return '*';                          // the sun: a crystal
    case 0xB0: case 0xB1: case 0xB2: case 0xDB: case 0xDC: case 0xDD: case 0xDE: case 0xDF: case 0xFE:
      return '#';                                 // shades and blocks: walls
    case 0xB3: case 0xBA: return '|';
    case 0xC4: case 0xCD: return '-';
    default:
      if (code >= 0xB4 && code <= 0xDA) return '+';  // the other box-drawing pieces
      return '?';
  }
}

bool noControlBytes(std::string_view bytes) {
  for (const char ch : bytes) {
    // Where char is signed, 0xE9 would be negative and pass for a control below 0x20.
    const auto b = static_cast<unsigned char>(ch);
    if (b < 0x20 || b == 0x7F || (b >= 0x80 && b < 0xA0)) return false;
  }
  return true;
}

TerminalCharset singleByteCharset(const std::function<std::string(char32_t)>& encode,
                                  const std::function<char32_t(unsigned char)>& decode) {
  TerminalCharset cs;
  cs.utf8 = false;
  for (int code = 0; code < 256; ++code) {
    const std::string bytes = encode(terminalGlyph(static_cast<std::uint8_t>(code)));
    // The size test also catches an empty result, which noControlBytes accepts: in ISO-8859-1 the
    // full block 0xDB has no byte and becomes '#'.
    cs.glyphBytes[code] = bytes.size() == 1 && noControlBytes(bytes) ? bytes : std::string(1, glyphStandIn(static_cast<std::uint8_t>(code)));
  }
  // The table starts at 0xA0, so byte 0xE9 is entry 73.
  for (int b = 0xA0; b <= 0xFF; ++b) cs.typed[b - 0xA0] = decode(static_cast<unsigned char>(b));
  return cs;
}

void appendGlyph(std::string& out, char32_t glyph, const TerminalCharset& charset) {
  if (!printableCodePoint(glyph)) glyph = U'?';
  if (charset.utf8) {
    appendUtf8(out, glyph);
    return;
  }
  const auto code = unicodeToCp437(glyph);
  out += code ? charset.glyphBytes[*code] : std::string(1, '?');
}

TerminalCell terminalCell(const Screen& screen, int row, int column) {
  if (screen.mode() == TEXT_80x25) {
    const TextCell& c = screen.textCell(row, column);
    // Foreground 20 gives colour 4, blinking; background 9 gives 1.
    return {terminalGlyph(c.code), static_cast<std::uint8_t>(c.fg % 16), static_cast<std::uint8_t>(c.bg % 8), c.fg >= 16};
  }
  const GraphicsCell& c = screen.graphicsCell(row, column);
  return {terminalGlyph(c.code), static_cast<std::uint8_t>(c.fg % 16), 0, false};
}

}  // namespace sq
