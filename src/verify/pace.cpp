#include "verify/pace.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace sq {

namespace {

// Gaps in whole microseconds, the resolution a replay keeps, so that a gap
// written as 180.000 ms is no rounding step short of 180 ms.
std::int64_t micros(double seconds) { return std::llround(seconds * 1e6); }
std::int64_t gapOf(const std::vector<PacedKey>& keys, std::size_t i) {
  return micros(keys[i].moment) - micros(keys[i - 1].moment);
}

std::string ms(double s) {
  char b[32];
  std::snprintf(b, sizeof b, "%.1f ms", s * 1000);
  return b;
}

}  // namespace

std::vector<bool> heldKeyRepeats(const std::vector<PacedKey>& keys) {
  std::vector<bool> repeat(keys.size(), false);
  for (std::size_t i = 2; i < keys.size(); ++i) {
    if (keys[i].code != keys[i - 1].code || gapOf(keys, i) > micros(HOLD_REPEAT_MAX)) continue;
    const bool afterFirstDelay =
        keys[i - 1].code == keys[i - 2].code && gapOf(keys, i - 1) >= micros(HOLD_FIRST_DELAY_MIN);
    repeat[i] = repeat[i - 1] || afterFirstDelay;
  }
  return repeat;
}

Pace classifyPace(const std::vector<PacedKey>& keys) {
  const std::vector<bool> repeat = heldKeyRepeats(keys);
  // The gaps between two presses in a row. A press that follows a repeat is
  // left out: when it comes depends on where the held key's repeat stood.
  struct Gap {
    std::int64_t micros;
    std::size_t key;  // the later press
  };
  std::vector<Gap> gaps;
  for (std::size_t i = 1; i < keys.size(); ++i)
    if (!repeat[i] && !repeat[i - 1]) gaps.push_back({gapOf(keys, i), i});

  std::int64_t sum = 0;
  for (std::size_t i = 0; i < gaps.size(); ++i) {
    sum += gaps[i].micros;
    if (i >= PRESS_RATE_GAPS) sum -= gaps[i - PRESS_RATE_GAPS].micros;
    if (i + 1 >= PRESS_RATE_GAPS && sum < micros(PRESS_RATE_GAPS * PRESS_RATE_MIN_MEAN_GAP))
      return {true, "press-rate",
              "key " + std::to_string(gaps[i].key + 1) + ": " + std::to_string(PRESS_RATE_GAPS) +
                  " presses in a row came " + ms(sum / 1e6 / PRESS_RATE_GAPS) + " apart on average, faster than the " +
                  ms(PRESS_RATE_MIN_MEAN_GAP) + " a hand keeps up"};
  }
  for (std::size_t i = 0; i + METRONOME_GAPS <= gaps.size(); ++i) {
    const auto [low, high] = std::minmax_element(gaps.begin() + static_cast<std::ptrdiff_t>(i),
                                                 gaps.begin() + static_cast<std::ptrdiff_t>(i + METRONOME_GAPS),
                                                 [](const Gap& a, const Gap& b) { return a.micros < b.micros; });
    if (high->micros - low->micros <= micros(METRONOME_SPREAD))
      return {true, "metronome",
              "key " + std::to_string(gaps[i + METRONOME_GAPS - 1].key + 1) + ": " + std::to_string(METRONOME_GAPS) +
                  " gaps between presses in a row all lay within " + ms((high->micros - low->micros) / 1e6) +
                  " of each other, a steady beat no hand keeps"};
  }
  return {false, "hand-pace", "the presses kept a hand's pace and irregularity; held keys repeated as a keyboard's do"};
}

}  // namespace sq
