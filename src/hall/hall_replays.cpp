/*
 * Derives a replay's digest, key moments and standard board, and finds shipped replays in a table
 * keyed by the same keysDigestOf, so equal keys match whatever their moments.
 */
#include "hall/hall_replays.h"

#include <cstdint>
#include <cstring>
#include <map>

#include "hall/hall_shipped_texts.h"
#include "replay/replay_file.h"
#include "verify/verifier.h"

namespace sq::hall {

std::string keysDigestOf(const Replay& replay) { return runKeysOf(replay).digest; }

std::vector<double> keyMomentsOf(const Replay& replay) { return runKeysOf(replay).moments; }

int boardOfReading(float reading) {
  const double value = reading;  // the game seeds with the reading as a double, as here
  std::uint64_t bits;
  // A reading of 1.0 has the bits 0x3FF0000000000000: 0x0000 XOR 0x3FF0 gives board 16368. The
  // mask drops what the shift by 32 leaves above bit 15.
  std::memcpy(&bits, &value, sizeof bits);
  return static_cast<int>(((bits >> 32) ^ (bits >> 48)) & 0xFFFF);
}

std::optional<int> standardBoardOf(const Replay& replay) {
  if (replay.dailyDate) return std::nullopt;
  if (replay.standardBoard) return replay.standardBoard;
  for (const Replay::Event& e : replay.events)
    if (e.kind == Replay::Event::clock) return boardOfReading(e.reading);
  return std::nullopt;
}

std::optional<std::string> shippedReplay(const std::string& keysDigest) {
  // Read once: the texts are the program's own and never change.
  static const std::map<std::string, std::string> byDigest = [] {
    std::map<std::string, std::string> out;
    for (const ShippedText& t : shippedReplayTexts()) {
      const ReplayParse p = parseReplay(std::string(t.text));
      // A text that does not parse is left out; of two with the same digest, emplace keeps the
      // first.
      if (p.replay) out.emplace(keysDigestOf(*p.replay), std::string(t.file));
    }
    return out;
  }();
  const auto found = byDigest.find(keysDigest);
  if (found == byDigest.end()) return std::nullopt;
  return found->second;
}

}  // namespace sq::hall
