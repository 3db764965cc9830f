/*
 * Checks how a console code or screen cell turns into what a terminal shows. The glyph tests cover
 * the code table and the printable ranges; the screen tests write through Screen, then read single
 * cells back by row and column.
 */
#include "platform/hosts/terminal/terminal_cells.h"

#include <gtest/gtest.h>

#include "platform/console/cp437.h"

namespace sq {
namespace {

TEST(TerminalCells, EveryCodeIsDrawnAsAPrintableGlyph) {
  for (int code = 0; code < 256; ++code) {
    const char32_t g = terminalGlyph(static_cast<std::uint8_t>(code));
    EXPECT_TRUE(printableCodePoint(g)) << code;
    if (code != 0) {
      EXPECT_EQ(g, cp437ToUnicode(static_cast<std::uint8_t>(code))) << code;
    }
  }
  EXPECT_EQ(terminalGlyph(0), U' ');
  EXPECT_EQ(terminalGlyph(2), U'\u263B');
  EXPECT_EQ(terminalGlyph(15), U'\u263C');
  EXPECT_EQ(terminalGlyph(27), U'\u2190');
  EXPECT_EQ(terminalGlyph(219), U'\u2588');
}

// The pairs sit on the edges: 0x1F and 0x20, 0x7E and 0x7F, 0x9F and 0xA0, 0x10FFFF and 0x110000.
// 0xD800 is a surrogate, which is no character.
TEST(TerminalCells, PrintableCodePoints) {
  struct Case {
    char32_t cp;
    bool printable;
  } cases[] = {{0x00, false}, {0x07, false}, {0x1B, false}, {0x1F, false}, {0x20, true}, {0x7E, true},
               {0x7F, false}, {0x9B, false}, {0x9F, false}, {0xA0, true}, {0x2588, true}, {0xD800, false},
               {0x10FFFF, true}, {0x110000, false}};
  for (const Case& c : cases) EXPECT_EQ(printableCodePoint(c.cp), c.printable) << std::hex << static_cast<unsigned>(c.cp);
}

TEST(TerminalCells, TextScreenColoursBlinkAndBackgroundModEight) {
  Screen s;
  // 30 is 16 + 14: blink plus colour 14.
  s.setForeground(30);  // blinking yellow
  s.setBackground(12);  // shown as 4
  s.setCursor(3, 5);
  s.writeText("\x1b");  // ESC is a glyph when written, not a control
  const TerminalCell c = terminalCell(s, 3, 5);
  EXPECT_EQ(c, (TerminalCell{U'\u2190', 14, 4, true}));
  // A cell not written to keeps 7 on 0, whatever colours were set since.
  EXPECT_EQ(terminalCell(s, 1, 1), (TerminalCell{U' ', 7, 0, false}));
}

TEST(TerminalCells, GraphicsScreenShowsItsCellsOnBlack) {
  Screen s;
  s.setMode(GRAPHICS_640x480);
  s.setForeground(9);
  s.setCursor(30, 80);
  s.putGlyph(2);
  EXPECT_EQ(terminalCell(s, 30, 80), (TerminalCell{U'\u263B', 9, 0, false}));
}

}  // namespace
}  // namespace sq
