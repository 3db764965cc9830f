// Calendar dates in the proleptic Gregorian calendar, as YYYY-MM-DD text, and
// today's date in UTC: what names a date's board.
#pragma once
#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace sq {

struct CivilDate {
  int year = 1970;
  int month = 1;  // 1-12
  int day = 1;    // 1-31, as the month has
  auto operator<=>(const CivilDate&) const = default;
};

// Exactly "YYYY-MM-DD" naming a real date from 1970-01-01 to 9999-12-31;
// anything else (other widths, signs, blanks, 2026-02-30) is empty.
std::optional<CivilDate> parseIsoDate(std::string_view text);
// The date as "YYYY-MM-DD".
std::string isoDateText(const CivilDate& date);
// Days from 1970-01-01 (day 0) to the date.
std::int64_t daysSinceEpoch(const CivilDate& date);
// The date `days` after 1970-01-01.
CivilDate dateOfDay(std::int64_t days);
// Today's date in UTC, from the system clock.
CivilDate todayUtc();

}  // namespace sq
