// Where a new time goes in the table of ten best times.
#include <gtest/gtest.h>

#include "scores/best_times.h"

namespace sq {
namespace {

constexpr float E = EMPTY_BEST_TIME;
const BestTimes TENS{10, 20, 30, 40, 50, 60, 70, 80, 90, 100};

TEST(InsertBestTime, Table) {
  struct Case {
    BestTimes before;
    float time;
    BestTimes after;
  };
  const Case cases[] = {
      {{E, E, E, E, E, E, E, E, E, E}, 95, {95, E, E, E, E, E, E, E, E, E}},
      {{95, E, E, E, E, E, E, E, E, E}, 120, {95, 120, E, E, E, E, E, E, E, E}},
      // Every slot below the new time moves down; none is lost but the last.
      {{95, 120, E, E, E, E, E, E, E, E}, 80, {80, 95, 120, E, E, E, E, E, E, E}},
      {TENS, 15, {10, 15, 20, 30, 40, 50, 60, 70, 80, 90}},
      {TENS, 5, {5, 10, 20, 30, 40, 50, 60, 70, 80, 90}},
      {TENS, 95, {10, 20, 30, 40, 50, 60, 70, 80, 90, 95}},
      // A tie goes after the equal times already there.
      {TENS, 30, {10, 20, 30, 30, 40, 50, 60, 70, 80, 90}},
      {{10, 10, 10, 10, 10, 10, 10, 10, 10, 20}, 10, {10, 10, 10, 10, 10, 10, 10, 10, 10, 10}},
      // Not below slot 10: nothing changes.
      {TENS, 100, TENS},
      {TENS, 250, TENS},
      {{0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, 0, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
      // An edited, unordered table: before the first slot greater than the time.
      {{50, 40, 30, 20, 10, 60, 70, 80, 90, 100}, 35, {35, 50, 40, 30, 20, 10, 60, 70, 80, 90}},
      {{5, 40, 30, 20, 10, 60, 70, 80, 90, 100}, 35, {5, 35, 40, 30, 20, 10, 60, 70, 80, 90}},
      {{5, 1, 2, 3, 4, 6, 7, 8, 9, 100}, 50, {5, 1, 2, 3, 4, 6, 7, 8, 9, 50}},
  };
  for (const Case& c : cases) {
    BestTimes table = c.before;
    insertBestTime(table, c.time);
    EXPECT_EQ(table, c.after) << "time " << c.time << " into a table starting " << c.before[0];
  }
}

TEST(InsertBestTime, ThreeGamesKeepEveryTime) {
  BestTimes table;
  table.fill(EMPTY_BEST_TIME);
  for (const float t : {95.0f, 120.0f, 80.0f}) insertBestTime(table, t);
  EXPECT_EQ(table, (BestTimes{80, 95, 120, E, E, E, E, E, E, E}));
}

// A file from elsewhere, before it may replace the table: what the table's
// reader takes as ten times passes; what it cannot read, or reads as anything
// but ten times, is refused with the reason.
TEST(BestTimesProblem, Table) {
  using namespace std::string_literals;
  struct Case {
    const char* what;
    std::string bytes;
    std::string problem;  // "" when the bytes are a table, "*" for any refusal
  };
  const std::string FEWER = "it holds fewer than ten times", OTHER = "it holds something other than ten times";
  std::string noise(1000, '\0');
  for (std::size_t i = 0; i < noise.size(); ++i) noise[i] = static_cast<char>((i * 7919 + 13) % 251 + 1);
  const Case cases[] = {
      {"the game's own file", " 10 \r\n 20 \r\n 30 \r\n 40 \r\n 50 \r\n 60 \r\n 70 \r\n 80 \r\n 90 \r\n 3000000 \r\n", ""},
      {"an edited table in its own order", "5,1,2,3,4,6,7,8,9,100", ""},
      {"more than ten items: the rest is never read", "1 2 3 4 5 6 7 8 9 10 junk", ""},
      {"an empty file", "", FEWER},
      {"nine times", "1 2 3 4 5 6 7 8 9", FEWER},
      {"a picture's header ends at its Ctrl-Z", "\x89PNG\r\n\x1a\n\0\0\0\rIHDR"s, FEWER},
      {"words are items of no number", "one two three four five six seven eight nine ten", OTHER},
      {"bytes of noise", noise, "*"},
      {"a negative time", "-1 2 3 4 5 6 7 8 9 10", OTHER},
      {"beyond an empty slot", "1 2 3 4 5 6 7 8 9 4e6", OTHER},
      {"beyond the double range", "1e999 2 3 4 5 6 7 8 9 10", "it cannot be read as one (Overflow)"},
  };
  for (const Case& c : cases) {
    const std::string problem = bestTimesProblem(c.bytes);
    if (c.problem == "*") EXPECT_NE(problem, "") << c.what;
    else EXPECT_EQ(problem, c.problem) << c.what;
  }
}

}  // namespace
}  // namespace sq
