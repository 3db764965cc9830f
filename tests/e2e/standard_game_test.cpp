// A whole standard game, played by a route finder that reads only the screen.
#include <gtest/gtest.h>

#include "e2e_support.h"

namespace sq {
namespace {

test::StandardGame playStandardFrom(double timeOfDay) {
  test::enterScratchDirectory();
  return test::playStandardGame(timeOfDay);
}

TEST(StandardGame, PlayedToTheEndByReadingTheScreen) {
  // On this board every crystal can be reached; the finder takes all 20.
  const test::StandardGame p = playStandardFrom(10 * 3600 + 15 * 60 + 30.25);
  ASSERT_FALSE(p.finderGaveUp);
  EXPECT_FALSE(p.result.stopped);
  EXPECT_EQ(p.result.exitCode, 0);
  EXPECT_EQ(p.statusLine, "   Crystals:   20");
  EXPECT_GT(p.crystalsOnBoardAtEnd, 0);  // the last crystal still shows when the loop ends
  // The finder types a step every 50 ms, so the game takes whole seconds.
  EXPECT_EQ(p.resultLine, "It took you  13  seconds to finish!");
}

TEST(StandardGame, EveryBoardCanBeFinished) {
  for (const double start : {8 * 3600.0, 15 * 3600 + 0.5, 23 * 3600 + 59 * 60 + 50.0, 10 * 3600 + 9.8 /* set up at 10:00:12.80 */}) {
    const test::StandardGame p = playStandardFrom(start);
    // No crystal is ever out of reach: the game ends with all taken, or none left to take.
    EXPECT_FALSE(p.finderGaveUp) << start;
    EXPECT_FALSE(p.result.stopped) << start;
    EXPECT_EQ(p.statusLine.rfind("   Crystals:  ", 0), 0u) << start;
    EXPECT_EQ(p.resultLine.rfind("It took you  ", 0), 0u) << start;
  }
}

}  // namespace
}  // namespace sq
