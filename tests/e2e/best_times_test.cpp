// A whole standard game ends with the best-times list on the graphics
// screen, and SCORES.DAT holds the times in the program's own layout.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "e2e_support.h"
#include "scores/best_times.h"

namespace sq {
namespace {

// At the list a key without Enter first, which must not end the program.
test::StandardGame playToTheList() {
  return test::playStandardGame(10 * 3600 + 15 * 60 + 30.25, [](HeadlessHost& h) {
    h.type("x", 1.0);
    h.type("\r", 2.0);
  });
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

  const test::StandardGame first = playToTheList();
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
  const test::StandardGame second = playToTheList();
  EXPECT_EQ(second.result.exitCode, 0);
  ASSERT_EQ(second.list.size(), 11u);
  EXPECT_EQ(second.list[1], std::string(20, ' ') + "13");
  EXPECT_EQ(second.list[2], std::string(20, ' ') + "3000000");
  EXPECT_EQ(scoresFile(), " 13 \r\n 13 \r\n" + nineEmpty.substr(empty.size()));
}

}  // namespace
}  // namespace sq
