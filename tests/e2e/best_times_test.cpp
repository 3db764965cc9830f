// A whole standard game ends with the best-times list on the graphics
// screen, and SCORES.DAT holds the times in the program's own layout.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "e2e_support.h"
#include "platform/headless/screen_capture.h"
#include "scores/best_times.h"

namespace sq {
namespace {

struct Finished {
  test::RunResult result;
  std::string resultLine;
  std::vector<std::string> list;  // rows 1-11 while the closing prompt waits
  std::string listColours;
  double promptAt = 0, endedAt = 0;
};

// Title key, "P", the route finder plays; Enter at the result; at the list
// a key without Enter first, which must not end the program.
Finished playToTheList() {
  HeadlessHost host(10 * 3600 + 15 * 60 + 30.25);
  Console con(host);
  test::RouteFinder finder(con);
  Finished f;
  host.keyAt(0, " ");
  host.keyAt(3, "P");
  host.setIdleLimit(5);
  bool answeredResult = false;
  host.whenIdle = [&](HeadlessHost& h) {
    const Screen& s = con.screen();
    if (h.scriptLeft() > 0 || s.mode() != GRAPHICS_640x480) return;
    if (screenRow(s, 30).find("Crystals:") != std::string::npos) {
      finder.look(h);
    } else if (!answeredResult && screenRow(s, 1).rfind("It took you", 0) == 0) {
      f.resultLine = screenRow(s, 1);
      answeredResult = true;
      h.type("\r");
    } else if (f.list.empty() && screenRow(s, 11).rfind("Press any key to continue", 0) == 0) {
      for (int row = 1; row <= 11; ++row) f.list.push_back(screenRow(s, row));
      f.listColours = colourRow(s, 1);
      f.promptAt = h.now();
      h.type("x", 1.0);
      h.type("\r", 2.0);
    }
  };
  f.result = test::runWholeProgram(con);
  f.endedAt = host.now();
  return f;
}

std::string scoresFile() {
  std::ifstream in("SCORES.DAT", std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

TEST(BestTimes, WholeGamesFillTheTable) {
  test::enterScratchDirectory();
  std::remove("SCORES.DAT");
  const std::string empty = " 3000000 \r\n";
  std::string nineEmpty;
  for (int i = 0; i < 9; ++i) nineEmpty += empty;

  const Finished first = playToTheList();
  ASSERT_EQ(first.resultLine, "It took you  13  seconds to finish!");
  EXPECT_FALSE(first.result.stopped);
  EXPECT_EQ(first.result.exitCode, 0);
  ASSERT_EQ(first.list.size(), 11u);
  // The number's sign position is column 20, its first digit column 21.
  EXPECT_EQ(first.list[0], std::string(20, ' ') + "13");
  for (int row = 1; row < 10; ++row) EXPECT_EQ(first.list[row], std::string(20, ' ') + "3000000") << row;
  EXPECT_EQ(first.list[10], "Press any key to continue");
  EXPECT_EQ(first.listColours, std::string(22, 'b'));  // the result colour, 11
  EXPECT_GE(first.endedAt, first.promptAt + 3.0);       // "x" alone did not end it
  EXPECT_EQ(scoresFile(), " 13 \r\n" + nineEmpty);
  EXPECT_EQ(scoresFile().size(), 105u);  // as for any two-digit first time

  // The same board again: the equal time goes in after the first.
  const Finished second = playToTheList();
  EXPECT_EQ(second.result.exitCode, 0);
  ASSERT_EQ(second.list.size(), 11u);
  EXPECT_EQ(second.list[1], std::string(20, ' ') + "13");
  EXPECT_EQ(second.list[2], std::string(20, ' ') + "3000000");
  EXPECT_EQ(scoresFile(), " 13 \r\n 13 \r\n" + nineEmpty.substr(empty.size()));
}

}  // namespace
}  // namespace sq
