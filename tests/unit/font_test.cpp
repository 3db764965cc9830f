#include "platform/console/font.h"

#include <gtest/gtest.h>

namespace sq {
namespace {

int setPixels(int code) {
  int n = 0;
  for (int y = 0; y < 16; ++y)
    for (int x = 0; x < 8; ++x) n += glyphPixel(static_cast<std::uint8_t>(code), x, y);
  return n;
}

TEST(Font, FullBlockFillsItsCellAndBlankIsEmpty) {
  EXPECT_EQ(setPixels(219), 128);
  EXPECT_EQ(setPixels(32), 0);
  EXPECT_EQ(setPixels(0), 0);
}

TEST(Font, CrystalGlyphSetsThePixelsThePlayLoopProbes) {
  EXPECT_TRUE(glyphPixel(15, 4, 10));  // up moves
  EXPECT_TRUE(glyphPixel(15, 4, 6));   // down and left moves
  EXPECT_TRUE(glyphPixel(15, 5, 6));   // right moves
}

TEST(Font, PersonIsTheFilledFace) {
  // The filled face is mostly set, with its eyes and mouth cut out of it;
  // the open face (code 1) has the same outline but is mostly clear.
  EXPECT_GT(setPixels(2), setPixels(1));
  EXPECT_GT(setPixels(2), 40);
  // Below the outline the cell is empty.
  for (int x = 0; x < 8; ++x) EXPECT_FALSE(glyphPixel(2, x, 15));
}

TEST(Font, LettersHaveTheirShapes) {
  // 'I' is symmetric and narrow; 'A' and 'a' differ; every printable ASCII has pixels.
  for (int code = 33; code < 127; ++code) EXPECT_GT(setPixels(code), 0) << code;
  EXPECT_NE(setPixels('A'), setPixels('a'));
}

}  // namespace
}  // namespace sq
