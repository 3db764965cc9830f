#include "game/daily_board.h"

namespace sq {

std::uint32_t dailyRandomStart(const CivilDate& date) {
  // The golden-ratio multiple of the day number, then a 32-bit finalising
  // mix: every bit of the day reaches every bit of the state.
  auto x = static_cast<std::uint32_t>(static_cast<std::uint64_t>(daysSinceEpoch(date)) * 0x9E3779B9u);
  x ^= x >> 16;
  x *= 0x85EBCA6Bu;
  x ^= x >> 13;
  x *= 0xC2B2AE35u;
  x ^= x >> 16;
  return x & 0xFFFFFFu;
}

GameSetup dailySetup(const CivilDate& date) {
  GameSetup setup = STANDARD_SETUP;
  setup.randomStart = dailyRandomStart(date);
  setup.boardCaption = "Board of " + isoDateText(date);
  return setup;
}

}  // namespace sq
