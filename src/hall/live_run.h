// A live run: a board the hall deals, played by the game while its replay's
// lines reach the hall one by one as they happen, so that the hall's own
// steady clock witnesses the run. The rules, with no network or storage:
// what a line must be, when it must arrive, what a dropped connection may do,
// and how the run ends (witnessed, or not witnessed with the rule and reason).
//
// The clock rule: for every event with a moment (key, clock reading, break,
// quit; the start line is moment 0) the offset is its arrival on the hall's
// clock less its moment. A network only delays, and by about the same each
// time, so over a whole run the offsets stay within a small spread. A game
// under a slowed clock, keys held back and sent together, or a route sent
// ahead of its play each spread them: the run ends not witnessed as soon as
// max(offset) - min(offset) passes the jitter bound.
#pragma once
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "verify/verifier.h"

namespace sq::hall {

using SteadyTime = std::chrono::steady_clock::time_point;

struct LiveRules {
  // The spread allowed in the offsets over a whole run. A key delayed by one
  // lost TCP segment arrives at least 200 ms late (Linux's least
  // retransmission timeout) on top of the path's own jitter; half a second
  // keeps one such loss witnessed, while a clock 1 % slow breaks it within a
  // minute's game and a half-speed clock within a second.
  double jitterSeconds = 0.5;
  double beginSeconds = 30;    // from the deal to the run's start line
  double resumeSeconds = 15;   // a dropped connection may come back within this
  int maxResumes = 3;          // and this many times a run
  double maxRunSeconds = 3600; // from the deal to the end line
  std::size_t maxLineBytes = 256;
};

// The board of a live run: a numbered standard board, or a date's.
struct DealtBoard {
  std::optional<int> standard;  // 0..65535
  std::string dailyDate;        // "YYYY-MM-DD" when not standard
  // "standard 4242" or "daily 2026-12-31": the replay's own `board` line's words.
  std::string text() const;
};

// A standard board drawn from the system's random source, which no client sees.
DealtBoard dealStandardBoard();
// `bytes` random bytes from the system's random source, as lowercase hex: run ids and tokens.
std::string randomHex(std::size_t bytes);
// The SHA-256 of a token, hex: what the hall keeps instead of the token.
std::string tokenDigest(std::string_view token);
// Equal strings, compared in a time that does not depend on where they differ.
bool sameSecret(std::string_view a, std::string_view b);

enum class LiveState { dealt, playing, dropped, witnessed, notWitnessed };

// What the hall answers one line with.
struct LiveAnswer {
  bool accepted = false;  // the line was taken (its number is `lines`)
  std::size_t lines = 0;  // lines taken so far: a resuming client sends from here
  bool ended = false;     // the run is over: see LiveRun::state, rule, reason
};

class LiveRun {
 public:
  LiveRun(std::string id, std::string tokenHash, DealtBoard board, SteadyTime dealtAt, LiveRules rules = {});

  // One line of the game's replay as it was written, arriving at `arrival`.
  // The end line ends the run: the whole replay is verified, on the dealt
  // board, and the run is witnessed when the verifier says so too.
  LiveAnswer line(std::string_view text, SteadyTime arrival);
  // The connection was lost at `at`: the run waits for a resume.
  void dropped(SteadyTime at);
  // A new connection presents `token` at `at`. True: it carries on the run
  // (an old connection still open is the dropped one); false: refused, and
  // the run is as it was (a wrong token), or over.
  bool resume(std::string_view token, SteadyTime at);
  // Only a token's digest is kept: whether `token` is this run's.
  bool tokenMatches(std::string_view token) const;
  // Time passing with no line: the deadline to begin, the resume window.
  void tick(SteadyTime now);

  const std::string& id() const { return id_; }
  const DealtBoard& board() const { return board_; }
  LiveState state() const { return state_; }
  bool over() const { return state_ == LiveState::witnessed || state_ == LiveState::notWitnessed; }
  // Why a run was not witnessed: a short id and a line for people.
  const std::string& rule() const { return rule_; }
  const std::string& reason() const { return reason_; }
  // The replay so far, line by line as taken: the player may submit it as an
  // ordinary run whatever the witness said.
  const std::string& replay() const { return replay_; }
  // The line a witnessed run's stored replay ends with: a comment, which
  // every reader of replays passes over, saying what the hall saw.
  std::string witnessComment() const;
  // The verifier's verdict once the end line came.
  const std::optional<Verdict>& verdict() const { return verdict_; }
  // The spread of the offsets so far, and the time the run spent dropped.
  double spreadSeconds() const { return seenTimed_ ? maxOffset_ - minOffset_ : 0; }
  double outageSeconds() const { return outage_; }
  SteadyTime dealtAt() const { return dealtAt_; }

 private:
  void end(std::string rule, std::string reason);
  void finish();
  bool judgeMoment(double moment, double arrival, const std::string& what);

  std::string id_;
  std::string tokenHash_;
  DealtBoard board_;
  SteadyTime dealtAt_;
  LiveRules rules_;
  LiveState state_ = LiveState::dealt;
  std::string rule_, reason_;
  std::string replay_;
  std::size_t lines_ = 0;
  double lastMoment_ = 0;
  bool seenTimed_ = false;
  double minOffset_ = 0, maxOffset_ = 0;
  double droppedAt_ = 0;
  double resumedAt_ = -1;  // events whose moments fall before it may arrive late
  int resumes_ = 0;
  double outage_ = 0;
  std::optional<Verdict> verdict_;
};

}  // namespace sq::hall
