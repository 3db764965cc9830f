// The verifier: plays a replay headless and judges whether it is an honest
// run, trusting nothing in the file. The rules it checks, in the order it
// checks them, and what it cannot prove, are in docs/replay-format.md.
#pragma once
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace sq {

struct VerifyLimits {
  std::size_t maxBytes;        // the replay reader's own limit (one constant shared by writer and reader)
  double maxGameSeconds;       // bound on the replay's own time span
  std::uint64_t maxEvents;     // bound on events / work
};
VerifyLimits defaultVerifyLimits();

struct Verdict {
  bool verified = false;
  // Empty when verified; otherwise the first rule broken: a short stable id in kebab-case
  // (for example "format", "limits", "plays-back", "clock-timeline", "daily-board",
  // "key-spacing", "key-after-end", "key-unread", "no-finished-game"), documented in
  // docs/replay-format.md.
  std::string rule;
  std::string reason;                    // one line for people, always set
  std::optional<std::string> dailyDate;  // "YYYY-MM-DD" for a daily board; empty: the player's own board
  std::optional<int> timeSeconds;        // the finished standard game's time in whole seconds
  std::size_t keys = 0;                  // keys the run used
  // The one line of JSON that `--verify` prints, for example
  // {"verified":true,"board":"2026-12-25","time":41,"keys":388}
  // {"verified":false,"board":"own board","time":41,"keys":388,"rule":"clock-timeline","reason":"..."}
  std::string json() const;
};

// Plays the replay text headless and judges it; never throws for any input, never touches files.
Verdict verifyReplay(std::string_view replayText, const VerifyLimits& limits = defaultVerifyLimits());

}  // namespace sq
