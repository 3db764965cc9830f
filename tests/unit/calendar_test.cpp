#include "platform/console/calendar.h"

#include <gtest/gtest.h>

#include "game/daily_board.h"

namespace sq {
namespace {

TEST(Calendar, OnlyRealDatesInTheirOneSpelling) {
  struct Case {
    const char* text;
    bool date;
  } cases[] = {
      {"2026-12-25", true},  {"1970-01-01", true},  {"2000-02-29", true},  {"9999-12-31", true},
      {"2100-02-29", false}, {"2026-02-30", false}, {"2026-13-01", false}, {"2026-00-10", false},
      {"1969-12-31", false}, {"2026-1-05", false},  {"2026-12-25 ", false}, {"+026-12-25", false},
      {"20261225", false},   {"", false},           {"2026/12/25", false},
      {"2026-04-30", true},  {"2026-04-31", false}, {"2026-06-31", false}, {"2026-09-31", false},
      {"2026-11-31", false}, {"2026-05-31", true},  {"2026-07-31", true},  {"2026-12-31", true},
  };
  for (const Case& c : cases) {
    const std::optional<CivilDate> d = parseIsoDate(c.text);
    EXPECT_EQ(d.has_value(), c.date) << c.text;
    if (d) {
      EXPECT_EQ(isoDateText(*d), c.text);
    }
  }
}

TEST(Calendar, DayNumbersBothWays) {
  EXPECT_EQ(daysSinceEpoch({1970, 1, 1}), 0);
  EXPECT_EQ(daysSinceEpoch({2026, 12, 25}), 20812);
  // 2000 is a leap year, so 29 February lies between the two.
  EXPECT_EQ(daysSinceEpoch({2000, 3, 1}) - daysSinceEpoch({2000, 2, 28}), 2);
  // The last steps lie beyond the year 9999.
  for (std::int64_t day = 0; day < 3000000; day += 997) ASSERT_EQ(daysSinceEpoch(dateOfDay(day)), day);
}

TEST(DailyBoard, TheSeedRuleIsTheOneWrittenDown) {
  // The written rule worked through by hand for three days.
  EXPECT_EQ(dailyRandomStart({1970, 1, 1}), 0x000000u);
  EXPECT_EQ(dailyRandomStart({2026, 12, 25}), 0xFF7A21u);
  EXPECT_EQ(dailyRandomStart({2026, 12, 26}), 0xA93093u);
}

}  // namespace
}  // namespace sq
