/*
 * Converts between calendar days and fixed-width text, and judges a board's day against a given
 * moment. Days are counted in UTC, so the machine's own time zone plays no part.
 */
#include "hall/hall_dates.h"

#include <cstdio>

namespace sq::hall {

std::optional<std::chrono::sys_days> parseDate(std::string_view text) {
  // Settles the length first, so the fixed offsets below stay inside the text: "2024-1-05" has
  // nine characters and fails here.
  if (text.size() != 10 || text[4] != '-' || text[7] != '-') return std::nullopt;
  int parts[3] = {0, 0, 0};
  const int starts[3] = {0, 5, 8}, lengths[3] = {4, 2, 2};
  for (int p = 0; p < 3; ++p)
    for (int i = 0; i < lengths[p]; ++i) {
      const char c = text[starts[p] + i];
      if (c < '0' || c > '9') return std::nullopt;
      parts[p] = parts[p] * 10 + (c - '0');
    }
  const std::chrono::year_month_day ymd{std::chrono::year{parts[0]}, std::chrono::month{static_cast<unsigned>(parts[1])},
                                        std::chrono::day{static_cast<unsigned>(parts[2])}};
  // Digits alone let through month 00 or 2023-02-29; this refuses them.
  if (!ymd.ok()) return std::nullopt;
  return std::chrono::sys_days{ymd};
}

std::string formatDate(std::chrono::sys_days day) {
  const std::chrono::year_month_day ymd{day};
  char text[16];
  std::snprintf(text, sizeof text, "%04d-%02u-%02u", static_cast<int>(ymd.year()), static_cast<unsigned>(ymd.month()),
                static_cast<unsigned>(ymd.day()));
  return text;
}

std::string formatTime(std::chrono::system_clock::time_point t) {
  const auto day = std::chrono::floor<std::chrono::days>(t);
  const std::chrono::hh_mm_ss hms{std::chrono::floor<std::chrono::seconds>(t - day)};
  char text[32];
  std::snprintf(text, sizeof text, "%sT%02d:%02d:%02dZ", formatDate(day).c_str(), static_cast<int>(hms.hours().count()),
                static_cast<int>(hms.minutes().count()), static_cast<int>(hms.seconds().count()));
  return text;
}

std::string dailyWindow(std::chrono::sys_days day, std::chrono::system_clock::time_point now) {
  using namespace std::chrono;
  // At 2024-05-10 11:00 UTC it is already 05-11 at UTC+14 and still 05-09 at UTC-12, so days from
  // 05-02 to 05-11 are accepted, both ends included.
  const sys_days latest = floor<days>(now + hours(14));
  const sys_days earliest = floor<days>(now - hours(12)) - days(DAILY_DAYS_BACK);
  if (day > latest) return "date-future";
  if (day < earliest) return "date-too-old";
  return "";
}

}  // namespace sq::hall
