// A whole standard game, played by a route finder that reads only the screen.
#include <gtest/gtest.h>

#include "e2e_support.h"
#include "game/board.h"
#include "game/standard_game.h"
#include "platform/headless/screen_capture.h"

namespace sq {
namespace {

struct Played {
  test::RunResult result;
  std::string resultLine;
  std::string statusLine;
  int crystalsOnBoardAtEnd = -1;
  bool finderGaveUp = false;
  double endedAt = 0;
};

// Title key, "P", then the finder plays; Enter at the result and at the list.
Played playStandardFrom(double timeOfDay) {
  test::enterScratchDirectory();
  HeadlessHost host(timeOfDay);
  Console con(host);
  test::RouteFinder finder(con);
  Played p;
  host.keyAt(0, " ");
  host.keyAt(3, "P");
  host.setIdleLimit(5);
  bool answeredResult = false, answeredList = false;
  host.whenIdle = [&](HeadlessHost& h) {
    const Screen& s = con.screen();
    if (h.scriptLeft() > 0 || s.mode() != GRAPHICS_640x480) return;
    if (screenRow(s, 30).find("Crystals:") != std::string::npos) {
      p.statusLine = screenRow(s, 30);
      p.crystalsOnBoardAtEnd = s.playfieldPixels(CRYSTAL_COLOUR);
      finder.look(h);
    } else if (!answeredResult && screenRow(s, 1).rfind("It took you", 0) == 0) {
      p.resultLine = screenRow(s, 1);
      answeredResult = true;
      h.type("\r");
    } else if (!answeredList && screenRow(s, 11).rfind("Press any key", 0) == 0) {
      answeredList = true;
      h.type("\r");
    }
  };
  p.result = test::runWholeProgram(con);
  p.finderGaveUp = finder.gaveUp();
  p.endedAt = host.now();
  return p;
}

TEST(StandardGame, PlayedToTheEndByReadingTheScreen) {
  // On this board every crystal can be reached; the finder takes all 20.
  const Played p = playStandardFrom(10 * 3600 + 15 * 60 + 30.25);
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
    const Played p = playStandardFrom(start);
    // No crystal is ever out of reach: the game ends with all taken, or none left to take.
    EXPECT_FALSE(p.finderGaveUp) << start;
    EXPECT_FALSE(p.result.stopped) << start;
    EXPECT_EQ(p.statusLine.rfind("   Crystals:  ", 0), 0u) << start;
    EXPECT_EQ(p.resultLine.rfind("It took you  ", 0), 0u) << start;
  }
}

}  // namespace
}  // namespace sq
