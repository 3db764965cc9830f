// Calendar dates of the daily boards, and the window in which a daily run
// may still be submitted.
#pragma once
#include <chrono>
#include <optional>
#include <string>
#include <string_view>

namespace sq::hall {

// Days back from today that a daily board still takes runs.
inline constexpr int DAILY_DAYS_BACK = 7;

// The day of a "YYYY-MM-DD" text that is a real calendar date, else nothing.
std::optional<std::chrono::sys_days> parseDate(std::string_view text);
std::string formatDate(std::chrono::sys_days day);
// "YYYY-MM-DDTHH:MM:SSZ".
std::string formatTime(std::chrono::system_clock::time_point t);

// Whether a run on the daily board of `day` may be submitted at `now`:
// empty when it may, else "date-future" or "date-too-old". Today is the date
// somewhere on Earth: a board is in the future once it is later than the
// date in the first time zone (UTC+14), and too old once it is more than
// DAILY_DAYS_BACK days before the date in the last one (UTC-12).
std::string dailyWindow(std::chrono::sys_days day, std::chrono::system_clock::time_point now);

}  // namespace sq::hall
