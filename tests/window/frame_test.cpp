/*
 * Paints a Screen into a Frame with paintFrame and checks the frame's size and single pixels, in
 * text and in graphics mode. Whole glyphs are compared with the font's own pixels. The fixture is
 * built anew for each test, so no screen state carries over. Within a test the order is to change
 * the screen, paint, then look, and to paint again after a change of cursor or blink phase.
 */
#include "platform/present/frame.h"

#include <gtest/gtest.h>

#include <memory>

#include "platform/console/font.h"

namespace sq {
namespace {

// The colour a pixel of a text cell shows.
int cellPixel(const Frame& f, int row, int column, int x, int y) {
  // Rows and columns count from 1 and a cell is 8 by 16 pixels, so row 3, column 80 covers x 632
  // to 639 and y 32 to 47.
  return f.at((column - 1) * 8 + x, (row - 1) * 16 + y);
}

// Checks that a cell shows `code` in fg on bg, pixel by pixel.
void expectGlyph(const Frame& f, int row, int column, std::uint8_t code, int fg, int bg) {
  // A failed ASSERT_EQ returns from this helper only: the first wrong pixel ends the check of this
  // cell, and the calling test goes on.
  for (int y = 0; y < 16; ++y)
    for (int x = 0; x < 8; ++x)
      ASSERT_EQ(cellPixel(f, row, column, x, y), glyphPixel(code, x, y) ? fg : bg)
          << "row " << row << " column " << column << " pixel " << x << "," << y;
}

struct FrameTest : ::testing::Test {
  std::unique_ptr<Screen> screen = std::make_unique<Screen>();
  std::unique_ptr<Frame> frame = std::make_unique<Frame>();
};

TEST_F(FrameTest, TextScreenIsPaintedWithTheFontInItsColours) {
  screen->setForeground(14);
  screen->setBackground(9);  // backgrounds show mod 8: 9 is blue (1)
  screen->setCursor(3, 80);
  screen->writeText("A");
  paintFrame(*screen, {}, *frame);
  EXPECT_EQ(frame->width, 640);
  EXPECT_EQ(frame->height, 400);
  expectGlyph(*frame, 3, 80, 'A', 14, 1);
  // A cell never written keeps 7 on 0, although the colours were changed before the text was
  // written.
  expectGlyph(*frame, 25, 1, ' ', 7, 0);
}

TEST_F(FrameTest, BlinkingTextVanishesInTheHiddenPhaseOnly) {
  // Foreground 30 is 14 + 16: the text shows in colour 14, and the added 16 makes it blink.
  screen->setForeground(30);
  screen->setCursor(11, 42);
  screen->writeText("2");
  paintFrame(*screen, {true, true}, *frame);
  expectGlyph(*frame, 11, 42, '2', 14, 0);
  paintFrame(*screen, {false, false}, *frame);
  // Hidden text is painted in its background colour, so every pixel of the cell is 0.
  expectGlyph(*frame, 11, 42, '2', 0, 0);
  EXPECT_TRUE(dependsOnBlink(*screen));
}

TEST_F(FrameTest, GraphicsScreenIsItsPixels) {
  screen->setMode(GRAPHICS_640x480);
  screen->setCursor(30, 80);
  // Code 0xDB is the solid block, here in the last cell (x 632 to 639, y 464 to 479). The pixel at
  // 639, 479 also shows that filling this cell did not scroll the screen.
  screen->writeText("\xdb");
  paintFrame(*screen, {}, *frame);
  EXPECT_EQ(frame->height, 480);
  EXPECT_EQ(frame->at(639, 479), 15);
  EXPECT_EQ(frame->at(631, 463), 0);
  EXPECT_FALSE(dependsOnBlink(*screen));
}

TEST_F(FrameTest, LineInputCursorIsABarThatBlinksOnBothScreens) {
  for (ScreenMode mode : {TEXT_80x25, GRAPHICS_640x480}) {
    screen->setMode(mode);
    screen->setInputCursor({true, 5, 10, false});
    EXPECT_TRUE(dependsOnBlink(*screen));
    paintFrame(*screen, {true, true}, *frame);
    // The two modes start with different foregrounds, and the cursor bar takes that colour.
    const int colour = mode == TEXT_80x25 ? 7 : 15;
    EXPECT_EQ(cellPixel(*frame, 5, 10, 0, 15), colour);
    EXPECT_EQ(cellPixel(*frame, 5, 10, 7, 14), colour);
    // The bar is only pixel rows 14 and 15 of the cell, so row 13 must stay background.
    EXPECT_EQ(cellPixel(*frame, 5, 10, 0, 13), 0);
    paintFrame(*screen, {true, false}, *frame);
    EXPECT_EQ(cellPixel(*frame, 5, 10, 0, 15), 0);
    // Insert mode shows the lower half of the cell.
    screen->setInputCursor({true, 5, 10, true});
    paintFrame(*screen, {true, true}, *frame);
    EXPECT_EQ(cellPixel(*frame, 5, 10, 3, 8), colour);
    EXPECT_EQ(cellPixel(*frame, 5, 10, 3, 7), 0);
    screen->setInputCursor({});
  }
}

TEST(BlinkPhase, AlternatesEveryQuarterSecond) {
  EXPECT_TRUE(blinkPhaseAt(0.1).text);
  EXPECT_FALSE(blinkPhaseAt(0.3).text);
  EXPECT_TRUE(blinkPhaseAt(0.6).cursor);
  // 10.45 / 0.25 is 41.8, so this falls in quarter 41; odd quarters are hidden and even ones
  // shown.
  EXPECT_FALSE(blinkPhaseAt(10.45).cursor);
}

}  // namespace
}  // namespace sq
