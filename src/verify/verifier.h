// The verifier: plays a replay headless and judges whether it is an honest
// run, trusting nothing in the file. The rules it checks, in the order it
// checks them, and what it cannot prove, are in docs/replay-format.md.
#pragma once
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace sq {

struct Replay;

struct VerifyLimits {
  std::size_t maxBytes;        // the replay reader's own limit (one constant shared by writer and reader)
  double maxGameSeconds;       // bound on the replay's own time span
  std::uint64_t maxEvents;     // bound on events / work
  // Refuse (rule "not-ranked") what no list ranks, a custom world, as soon
  // as its keys choose it, before it is played further.
  bool rankedGamesOnly = false;
  // Steps a playback may take: the console's calls to the host, between
  // which the program does a bounded amount of work; a playback that passes
  // it stops, rule "too-expensive". Deterministic: the same replay takes the
  // same steps on every machine. 0: the budget the other limits imply.
  std::uint64_t workBudget = 0;
};
VerifyLimits defaultVerifyLimits();

struct Verdict {
  bool verified = false;
  // Empty when verified; otherwise the first rule broken: a short stable id in kebab-case
  // (for example "format", "limits", "clock-moment", "daily-board", "key-spacing",
  // "file-lines", "key-after-end", "key-unread", "plays-back", "no-finished-game",
  // "end-line", "not-ranked", "too-expensive"), documented in docs/replay-format.md.
  std::string rule;
  std::string reason;                    // one line for people, always set
  std::optional<std::string> dailyDate;  // "YYYY-MM-DD" for a daily board; empty: the player's own board
  std::optional<int> timeSeconds;        // the finished standard game's time in whole seconds
  std::size_t keys = 0;                  // keys the run used
  std::optional<int> standardBoard;      // 0..65535 for a standard game on a numbered board; empty for daily/custom
  std::string pace;                      // "person" or "machine" once verified; empty otherwise
  std::string paceRule;                  // the pace rule that decided
  std::string keysDigest;                // hex SHA-256 of the keys' bytes in order, moments left out
  std::vector<double> keyMoments;        // every key's moment in seconds since the start, in order
  // The one line of JSON that `--verify` prints, for example
  // {"verified":true,"board":"2026-12-25","time":41,"keys":388,"pace":"person","paceRule":"person-gaps"}
  // {"verified":true,"board":"own board","standardBoard":4242,"time":41,...}
  // {"verified":false,"board":"own board","time":41,"keys":388,"rule":"clock-moment","reason":"..."}
  std::string json() const;
};

// Plays the replay text headless and judges it; never throws for any input, never touches files.
Verdict verifyReplay(std::string_view replayText, const VerifyLimits& limits = defaultVerifyLimits());

// The keys that make a replay's run, as the verdict counts them: on a date's
// board every key; on a board of the player's own the keys before the game's
// last clock reading, which ends the game (what follows is the best-times
// step, which the verifier does not play). Defined by the text alone, so a
// server finds the same for runs it stored without a verdict.
struct RunKeys {
  std::size_t count = 0;
  std::string digest;            // hex SHA-256 of the keys' bytes in order
  std::vector<double> moments;   // each key's moment, in order
};
RunKeys runKeysOf(const Replay& replay);

// Two runs with the same keys on the same board are one run when, once one
// is shifted as a whole by the best common amount, every key's moment agrees
// with the other's within this many seconds. Two people's runs never agree
// so closely over a game's keys; a copy with its moments nudged, or all
// shifted together, does.
inline constexpr double copyToleranceSeconds = 0.25;
// Whether two runs' key moments make them the same run (the callers have
// already seen that their keys' digests and boards are equal).
bool sameRun(const std::vector<double>& momentsA, const std::vector<double>& momentsB);

}  // namespace sq
