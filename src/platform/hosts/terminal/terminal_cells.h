// What the terminal shows for each cell of the screen in force: the glyph as
// a printable Unicode character and the colours as VGA palette indices. Pure,
// so the whole path from screen codes to what the terminal receives can be
// checked (and fuzzed) without a terminal.
#pragma once
#include <array>
#include <cstdint>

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

// The cell at (row, column) of the screen in force: the text screen's code,
// foreground 0-15 with blinking for 16-31, background mod 8; the graphics
// screen's cell as last written, on black.
TerminalCell terminalCell(const Screen& screen, int row, int column);

}  // namespace sq
