#include "verify/pace.h"

#include <algorithm>
#include <cstdio>

namespace sq {

namespace {

std::string ms(double s) {
  char b[32];
  std::snprintf(b, sizeof b, "%.1f ms", s * 1000);
  return b;
}

}  // namespace

Pace classifyPace(const std::vector<PacedKey>& keys) {
  // Which keys are a held key's repeats: the same key again within a repeat
  // period, once the key before it was itself a repeat or had waited at
  // least the first delay after the same key.
  std::vector<bool> repeat(keys.size(), false);
  for (std::size_t i = 2; i < keys.size(); ++i) {
    if (keys[i].code != keys[i - 1].code || keys[i].moment - keys[i - 1].moment > HOLD_REPEAT_MAX) continue;
    const bool afterFirstDelay =
        keys[i - 1].code == keys[i - 2].code && keys[i - 1].moment - keys[i - 2].moment >= HOLD_FIRST_DELAY_MIN;
    repeat[i] = repeat[i - 1] || afterFirstDelay;
  }
  // The gaps between two presses in a row. A press that follows a repeat is
  // left out: when it comes depends on where the held key's repeat stood.
  struct Gap {
    double seconds;
    std::size_t key;  // the later press
  };
  std::vector<Gap> gaps;
  for (std::size_t i = 1; i < keys.size(); ++i)
    if (!repeat[i] && !repeat[i - 1]) gaps.push_back({keys[i].moment - keys[i - 1].moment, i});

  double sum = 0;
  for (std::size_t i = 0; i < gaps.size(); ++i) {
    sum += gaps[i].seconds;
    if (i >= PRESS_RATE_GAPS) sum -= gaps[i - PRESS_RATE_GAPS].seconds;
    if (i + 1 >= PRESS_RATE_GAPS && sum < PRESS_RATE_GAPS * PRESS_RATE_MIN_MEAN_GAP)
      return {true, "press-rate",
              "key " + std::to_string(gaps[i].key + 1) + ": " + std::to_string(PRESS_RATE_GAPS) +
                  " presses in a row came " + ms(sum / PRESS_RATE_GAPS) + " apart on average, faster than the " +
                  ms(PRESS_RATE_MIN_MEAN_GAP) + " a hand keeps up"};
  }
  for (std::size_t i = 0; i + METRONOME_GAPS <= gaps.size(); ++i) {
    const auto [low, high] = std::minmax_element(gaps.begin() + static_cast<std::ptrdiff_t>(i),
                                                 gaps.begin() + static_cast<std::ptrdiff_t>(i + METRONOME_GAPS),
                                                 [](const Gap& a, const Gap& b) { return a.seconds < b.seconds; });
    if (high->seconds - low->seconds <= METRONOME_SPREAD)
      return {true, "metronome",
              "key " + std::to_string(gaps[i + METRONOME_GAPS - 1].key + 1) + ": " + std::to_string(METRONOME_GAPS) +
                  " gaps between presses in a row all lay within " + ms(high->seconds - low->seconds) +
                  " of each other, a steady beat no hand keeps"};
  }
  return {false, "hand-pace", "the presses kept a hand's pace and irregularity; held keys repeated as a keyboard's do"};
}

}  // namespace sq
