/*
 * Checks pictureRect against a table of window sizes, frame heights and stretch settings, one
 * expected rectangle a row.
 */
#include "platform/hosts/sdl/sdl_picture.h"

#include <gtest/gtest.h>

namespace sq {
namespace {

struct LayoutCase {
  const char* name;
  int windowWidth, windowHeight, frameHeight;
  bool stretch;
  // Left, top, width, height. A 1400x1000 window holds 640x480 twice, so 1280x960 goes at (1400 -
  // 1280) / 2 = 60 and (1000 - 960) / 2 = 20.
  PictureRect rect;
};

const LayoutCase CASES[] = {
    {"graphics at scale 1", 640, 480, 480, false, {0, 0, 640, 480}},
    {"text letterboxed at scale 1", 640, 480, 400, false, {0, 40, 640, 400}},
    {"text stretched to 4:3", 640, 480, 400, true, {0, 0, 640, 480}},
    {"largest whole scale that fits, centred", 1400, 1000, 480, false, {60, 20, 1280, 960}},
    {"wide window: height decides", 3000, 1000, 480, false, {860, 20, 1280, 960}},
    {"text at scale 2 in the same window", 1400, 1000, 400, false, {60, 100, 1280, 800}},
    {"smaller than one screen: shrunk to fit", 320, 480, 480, false, {0, 120, 320, 240}},
};

TEST(PictureRect, ScreenIsScaledByWholeNumbersAndCentred) {
  // EXPECT_EQ carries on after a mismatch, so one run reports every failing row by its name.
  for (const LayoutCase& c : CASES)
    EXPECT_EQ(pictureRect(c.windowWidth, c.windowHeight, c.frameHeight, c.stretch), c.rect) << c.name;
}

}  // namespace
}  // namespace sq
