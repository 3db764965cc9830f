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

}  // namespace
}  // namespace sq
