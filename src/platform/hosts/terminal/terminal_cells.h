// What the terminal shows for each cell of the screen in force: the glyph as
// a printable Unicode character and the colours as VGA palette indices. Pure,
// so the whole path from screen codes to what the terminal receives can be
// checked (and fuzzed) without a terminal.
#pragma once
#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "platform/present/palette.h"
#include "platform/console/screen.h"

namespace sq {

// The ANSI colour number (0-15) that stands for each VGA colour: the two
// orders differ in where red and blue sit (VGA 1 is blue, ANSI 1 is red).
inline constexpr std::array<std::uint8_t, 16> ANSI_OF_VGA = {0, 4, 2, 6, 1, 5, 3, 7, 8, 12, 10, 14, 9, 13, 11, 15};

struct TerminalCell {
  char32_t glyph = U' ';
  std::uint8_t fg = 7;  // VGA colour 0-15
  std::uint8_t bg = 0;  // VGA colour 0-7
  bool blink = false;
  bool operator==(const TerminalCell&) const = default;
};

// True for a code point a terminal draws as one character and never acts on:
// no C0 or C1 control, no DEL, no surrogate, nothing past U+10FFFF.
bool printableCodePoint(char32_t cp);

// The character drawn for a code page 437 code: its glyph's Unicode form, or
// '?' should that ever be a code point that is not printable.
char32_t terminalGlyph(std::uint8_t code);

// The character set the terminal is written in: UTF-8, or a set of one byte
// a character (ISO-8859-1 and its kin), as the locale names it.
struct TerminalCharset {
  bool utf8 = true;
  // Not UTF-8: the bytes that show each code page 437 code's glyph, its
  // stand-in where the set has no printable byte for it.
  std::array<std::string, 256> glyphBytes{};
  // Not UTF-8: the character each typed byte 0xA0-0xFF stands for, 0 for none.
  std::array<char32_t, 96> typed{};
};

// The character shown for a glyph the terminal's character set cannot show:
// an ASCII stand-in that keeps the board readable ('#' for the blocks and
// shades, '+', '-' and '|' for the box drawing, '@' for the faces, '*' for
// the sun), '?' for every other.
char glyphStandIn(std::uint8_t code);

// True when no byte is a control in any character set of one byte a
// character: none of C0 (0x00-0x1F), DEL, or C1 (0x80-0x9F).
bool noControlBytes(std::string_view bytes);

// The character set of one byte a character from its conversions: `encode`
// gives a character's bytes in the set (empty: none), `decode` the character
// a byte stands for (0: none). A glyph whose bytes are not one printable
// byte goes out as its stand-in.
TerminalCharset singleByteCharset(const std::function<std::string(char32_t)>& encode,
                                  const std::function<char32_t(unsigned char)>& decode);

// Appends the cell's glyph as the terminal's character set writes it.
void appendGlyph(std::string& out, char32_t glyph, const TerminalCharset& charset);

// The cell at (row, column) of the screen in force: the text screen's code,
// foreground 0-15 with blinking for 16-31, background mod 8; the graphics
// screen's cell as last written, on black.
TerminalCell terminalCell(const Screen& screen, int row, int column);

}  // namespace sq
