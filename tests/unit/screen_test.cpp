/*
 * Checks the cursor, scrolling and pixel rules of Screen by writing text and reading back rows,
 * cells, pixels and colour counts. Rows and columns count from 1, pixels from 0. The text screen a
 * Screen starts with has 25 rows and scrolls 1 to 24; the graphics mode has 30 and scrolls 1 to
 * 29. screenRow gives a row as UTF-8 text without its trailing blanks.
 */
#include "platform/console/screen.h"

#include <gtest/gtest.h>

#include "platform/console/font.h"
#include "platform/hosts/headless/screen_capture.h"

namespace sq {
namespace {

Screen graphics() {
  Screen s;
  s.setMode(GRAPHICS_640x480);
  return s;
}

TEST(Screen, ModesStartClearWithTheirDefaultColours) {
  Screen s;
  EXPECT_EQ(s.rows(), 25);
  EXPECT_EQ(s.foreground(), 7);
  s.setMode(GRAPHICS_640x480);
  EXPECT_EQ(s.rows(), 30);
  EXPECT_EQ(s.foreground(), 15);
  // Rows 1 to 29 of 16 pixels each are 464 lines of 640, and in a fresh mode they all hold colour
  // 0.
  EXPECT_EQ(s.pixelsOfColour(0, 1, 29), 640 * 464);
}

TEST(Screen, ColumnEightyLeavesALineEndPending) {
  Screen s = graphics();
  s.setCursor(29, 80);
  s.writeText("X");
  EXPECT_EQ(s.row(), 29);
  EXPECT_EQ(s.column(), 81);
  EXPECT_EQ(screenRow(s, 29), std::string(79, ' ') + "X");  // nothing scrolled
  s.writeText("Y");  // the next character ends the line first
  EXPECT_EQ(s.row(), 29);
  EXPECT_EQ(s.column(), 2);
  EXPECT_EQ(screenRow(s, 28), std::string(79, ' ') + "X");
  EXPECT_EQ(screenRow(s, 29), "Y");
}

TEST(Screen, LineEndOnTheLastRowScrollsTheAreaAndKeepsTheLastRow) {
  Screen s = graphics();
  s.setCursor(1, 1);
  s.writeText("top");
  s.setCursor(2, 1);
  s.writeText("second");
  s.setCursor(30, 1);
  s.writeText("status", END_LINE);
  // The cursor goes to row 29, not 30, because the line end scrolls rows 1 to 29 and leaves the
  // status row out.
  EXPECT_EQ(s.row(), 29);
  EXPECT_EQ(s.column(), 1);
  EXPECT_EQ(screenRow(s, 1), "second");
  EXPECT_EQ(screenRow(s, 29), "");
  EXPECT_EQ(screenRow(s, 30), "status");
}

TEST(Screen, TextScreenScrollsRowsOneToTwentyFour) {
  Screen s;
  s.setBackground(1);
  for (int i = 1; i <= 26; ++i) s.writeText("line " + std::to_string(i), END_LINE);
  EXPECT_EQ(screenRow(s, 1), "line 4");
  EXPECT_EQ(screenRow(s, 23), "line 26");
  EXPECT_EQ(s.textCell(24, 1).bg, 1);  // the new bottom row takes the background in force
  EXPECT_EQ(s.row(), 24);
}

TEST(Screen, RoomTestEndsTheLineBeforeATextThatDoesNotFit) {
  struct Case {
    int column;
    int rowAfter;
    int columnAfter;
  } cases[] = {{76, 2, 8}, {74, 1, 81}, {1, 1, 8}};
  // From column 76 seven characters would need columns 76 to 82, so the text starts on row 2; from
  // 74 it just fits in 74 to 80 and leaves the line end pending at 81.
  for (const Case& c : cases) {
    Screen s;
    s.setCursor(1, c.column);
    s.writeText("1234567");
    EXPECT_EQ(s.row(), c.rowAfter) << c.column;
    EXPECT_EQ(s.column(), c.columnAfter) << c.column;
  }
  Screen s;  // a text longer than a row, from column 1, simply wraps
  s.writeText(std::string(100, 'a'));
  EXPECT_EQ(s.row(), 2);
  EXPECT_EQ(s.column(), 21);
}

TEST(Screen, ControlCodesAct) {
  Screen s;
  s.setCursor(5, 5);
  // The return value counts the bells. The literal is split because b is a hex digit and would be
  // read as part of \x07.
  EXPECT_EQ(s.writeText("a\x07" "b"), 1);  // the bell rings and draws nothing
  EXPECT_EQ(screenRow(s, 5), "    ab");
  s.writeText("\t|");  // tab stops at columns 9, 17, ...
  EXPECT_EQ(screenRow(s, 5), "    ab  |");
  s.writeText("\x1d\x1d" "X");  // 29: cursor left
  EXPECT_EQ(screenRow(s, 5), "    ab X|");
  s.writeText("\x1e" "U\x1f\x1f" "D");  // 30 up, 31 down
  EXPECT_EQ(screenRow(s, 4), "        U");
  EXPECT_EQ(screenRow(s, 6), "         D");
  s.writeText("\x1c" "R\rC\nL");  // 28 right, 13 and 10 end the line
  EXPECT_EQ(screenRow(s, 6), "         D R");
  EXPECT_EQ(screenRow(s, 7), "C");
  EXPECT_EQ(screenRow(s, 8), "L");
  s.writeText("\x0b" "H");  // 11: home
  EXPECT_EQ(screenRow(s, 1), "H");
  s.writeText("\x0c");  // 12: clear
  EXPECT_EQ(screenRow(s, 1), "");
  EXPECT_EQ(s.row(), 1);
  // Every other code is a glyph: 2, 15 and 219 are the game's.
  s.writeText("\x02\x0f\xdb");
  EXPECT_EQ(screenRow(s, 1), "☻☼█");
}

TEST(Screen, GraphicsCharacterRepaintsItsWholeCell) {
  Screen s = graphics();
  s.setForeground(2);
  s.setCursor(3, 4);
  s.writeText("\xdb");
  // Cells are 8 by 16 pixels: row 3 starts at y = 2 * 16 = 32 and column 4 at x = 3 * 8 = 24,
  // which makes 128 pixels.
  for (int y = 32; y < 48; ++y)
    for (int x = 24; x < 32; ++x) ASSERT_EQ(s.pixel(x, y), 2);
  EXPECT_EQ(s.pixelsOfColour(2, 1, 29), 128);
  s.setForeground(14);
  s.setCursor(3, 4);
  s.writeText("\x0f");
  int yellow = 0;
  for (int y = 0; y < 16; ++y)
    for (int x = 0; x < 8; ++x) {
      // Pixels the glyph leaves out must turn 0, not keep the colour 2 of the block beneath.
      const int expected = glyphPixel(15, x, y) ? 14 : 0;
      ASSERT_EQ(s.pixel(24 + x, 32 + y), expected);
      yellow += expected != 0;
    }
  EXPECT_EQ(s.pixelsOfColour(2, 1, 29), 0);
  EXPECT_EQ(s.pixelsOfColour(14, 1, 29), yellow);
  s.setCursor(3, 4);
  s.writeText(" ");
  EXPECT_EQ(s.pixelsOfColour(14, 1, 29), 0);
  EXPECT_EQ(s.pixelsOfColour(0, 1, 29), 640 * 464);
}

TEST(Screen, ColourCountsKeepToTheirRowsAndFollowScrolling) {
  Screen s = graphics();
  s.setForeground(14);
  s.setCursor(30, 1);
  s.writeText("\xdb");
  EXPECT_EQ(s.pixelsOfColour(14, 1, 29), 0);
  EXPECT_EQ(s.pixelsOfColour(14, 30, 30), 128);
  EXPECT_EQ(s.pixelsOfColour(14, 29, 30), 128);
  EXPECT_EQ(s.pixelsOfColour(14, 1, 30), 128);
  s.setCursor(1, 1);
  s.writeText("\xdb");
  s.setCursor(2, 1);
  s.writeText("\xdb");
  EXPECT_EQ(s.pixelsOfColour(14, 1, 29), 256);
  s.setCursor(29, 1);
  s.endLine();  // the top row scrolls away; the second moves up to row 1
  EXPECT_EQ(s.pixelsOfColour(14, 1, 29), 128);
  EXPECT_EQ(s.pixelsOfColour(14, 1, 1), 128);
  EXPECT_EQ(s.pixelsOfColour(14, 2, 2), 0);
  EXPECT_EQ(s.pixelsOfColour(14, 30, 30), 128);  // the status row stays where it is
}

TEST(Screen, VersionRisesOnlyWhenSomethingChanges) {
  Screen s = graphics();
  s.setForeground(7);
  s.setCursor(12, 40);
  s.writeText("\x02");
  const auto v = s.version();
  // Writing moved the cursor on to column 41, so it is set back first; neither that move nor the
  // equal text may raise the version.
  s.setCursor(12, 40);
  s.writeText("\x02");  // the play loop's redraw of an unmoved person
  EXPECT_EQ(s.version(), v);
  s.setCursor(12, 40);
  s.writeText(" ");
  EXPECT_GT(s.version(), v);
}

}  // namespace
}  // namespace sq
