/*
 * Converts dates between checked text, year-month-day fields and a signed day count from
 * 1970-01-01. Both count conversions use 400-year eras of 146097 days and years starting in March,
 * so their constants must change together. Nothing is shared between calls.
 */
#include "platform/console/calendar.h"

#include <chrono>
#include <cstdio>

namespace sq {

namespace {

bool leapYear(int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

int daysInMonth(int y, int m) {
  static constexpr int DAYS[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return m == 2 && leapYear(y) ? 29 : DAYS[m - 1];
}

// Accepts empty input as 0 and has no overflow check; the parser passes only two or four
// characters.
bool digits(std::string_view s, int& out) {
  out = 0;
  for (const char c : s) {
    if (c < '0' || c > '9') return false;
    out = out * 10 + (c - '0');
  }
  return true;
}

}  // namespace

std::optional<CivilDate> parseIsoDate(std::string_view t) {
  if (t.size() != 10 || t[4] != '-' || t[7] != '-') return std::nullopt;
  CivilDate d;
  if (!digits(t.substr(0, 4), d.year) || !digits(t.substr(5, 2), d.month) || !digits(t.substr(8, 2), d.day))
    return std::nullopt;
  // The month is tested before daysInMonth uses it as an array index.
  if (d.year < 1970 || d.month < 1 || d.month > 12 || d.day < 1 || d.day > daysInMonth(d.year, d.month))
    return std::nullopt;
  return d;
}

std::string isoDateText(const CivilDate& d) {
  char b[16];
  std::snprintf(b, sizeof b, "%04d-%02d-%02d", d.year, d.month, d.day);
  return b;
}

// The days-from-civil count on a calendar whose years start on 1 March, so
// that the leap day comes last.
std::int64_t daysSinceEpoch(const CivilDate& d) {
  const std::int64_t y = d.month <= 2 ? d.year - 1 : d.year;
  const std::int64_t era = y / 400;
  const std::int64_t yearOfEra = y - era * 400;
  // Counts from 1 March as 0: 1 April gives (153 * 1 + 2) / 5 + 1 - 1 = 31.
  const std::int64_t dayOfYear = (153 * (d.month + (d.month > 2 ? -3 : 9)) + 2) / 5 + d.day - 1;
  const std::int64_t dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
  return era * 146097 + dayOfEra - 719468;
}

CivilDate dateOfDay(std::int64_t days) {
  const std::int64_t z = days + 719468;
  // Rounds down for negative z too: -1 gives era -1, keeping dayOfEra within 0 to 146096.
  const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const std::int64_t dayOfEra = z - era * 146097;
  // Leap days are removed before dividing: day 1460 becomes 1459, so it stays in year 3.
  const std::int64_t yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
  const std::int64_t dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
  const std::int64_t mp = (5 * dayOfYear + 2) / 153;
  CivilDate d;
  d.day = static_cast<int>(dayOfYear - (153 * mp + 2) / 5 + 1);
  d.month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  d.year = static_cast<int>(yearOfEra + era * 400 + (d.month <= 2 ? 1 : 0));
  return d;
}

CivilDate todayUtc() {
  using namespace std::chrono;
  const auto days = floor<std::chrono::days>(system_clock::now()).time_since_epoch().count();
  return dateOfDay(days);
}

}  // namespace sq
