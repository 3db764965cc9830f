// Replays: a record of everything a run took from the outside world (the
// clock readings and the keys, with the moments they came), and how it ended.
// The text format is described in docs/replay-format.md.
#pragma once
#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <vector>

#include "replay/file_outcomes.h"

namespace sq {

class Screen;

// The most a replay file may hold: the reader refuses a larger file unread,
// and a recording stops before it would grow beyond it.
inline constexpr std::size_t REPLAY_FILE_LIMIT = 16 << 20;

// A key as a replay keeps it: one character, or NUL and a scan code, held in
// place, so that a recording costs no allocation per key and a flood of keys
// up to the file's limit stays small in memory.
class ReplayKey {
 public:
  ReplayKey() = default;
  ReplayKey(const std::string& bytes) : size_(static_cast<std::uint8_t>(bytes.size() < 2 ? bytes.size() : 2)) {
    for (std::size_t i = 0; i < size_; ++i) bytes_[i] = bytes[i];
  }
  ReplayKey(const char* text) : ReplayKey(std::string(text)) {}
  operator std::string() const { return std::string(bytes_, size_); }
  friend bool operator==(const ReplayKey& a, const ReplayKey& b) {
    return a.size_ == b.size_ && a.bytes_[0] == b.bytes_[0] && (a.size_ < 2 || a.bytes_[1] == b.bytes_[1]);
  }

 private:
  char bytes_[2] = {};
  std::uint8_t size_ = 0;
};

struct Replay {
  static constexpr int VERSION = 1;
  // The version of a replay that holds file failures, which a reader of
  // version 1 alone must refuse rather than play without them; a replay
  // without any is still written as version 1.
  static constexpr int FILE_FAILURES_VERSION = 2;

  struct Event {
    enum Kind : std::uint8_t { keyPress, brk, quit, clock } kind;
    double offset;           // seconds since the start of the run, to the microsecond (microsecondsOf)
    ReplayKey key;           // key: one character, or "\0" and a scan code
    float reading = 0;       // clock: the clockSeconds reading the program got
    std::uint64_t screen = 0;  // clock: the screen's hash when it was read
    int line = 0;            // where it stands in the file, for messages
  };

  double startTimeOfDay = 0;  // the clock at the start, seconds since midnight
  // The version of the program that recorded it, written as a comment line
  // ("# recorded by shimmerquestling 1.1.0") that readers before it skip;
  // empty when the file does not say.
  std::string programVersion;
  // The standard game's board: a date's ("YYYY-MM-DD", the `board daily`
  // line), or empty for a board of the player's own, seeded from the clock.
  std::optional<std::string> dailyDate;
  // The `board standard N` line: the standard game on numbered board N
  // (0..65535), seeded from N instead of the clock. Empty with no date: the
  // board the clock reading at set-up gives, whose number the reading holds.
  std::optional<int> standardBoard;
  std::deque<Event> events;  // in the order they happened (a deque: no copy as it grows)
  std::vector<FileFailure> fileFailures;  // the run's failed file operations, in order
  bool ended = false;         // the end line was written
  int exitStatus = 0;         // the program's own
  // The stop signal (SIGTERM, SIGHUP, SIGINT) that ended the run through its
  // last event, a quit, or 0. The end line then gives the status the caller
  // saw, 128 + the signal's number, where the program's own was 0.
  int endingSignal = 0;
  std::optional<float> elapsedSeconds;  // the last game's time, if a game finished
  std::uint64_t finalScreen = 0;
};

// A moment of a replay in whole microseconds, exactly as the file wrote it:
// the reader keeps times to the microsecond, and rules that compare moments
// compare these.
std::int64_t microsecondsOf(double moment);

// A standard board's number as a replay and `--board` write it: 0 to 65535
// in decimal, no sign, no leading zero; empty for anything else.
std::optional<int> parseBoardNumber(const std::string& text);

// A hash of what the screen in force shows (cells, colours and mode), cheap
// enough to take at every clock reading.
std::uint64_t screenHash(const Screen& screen);

// Notes that `signal` (0: none) ended the recorded run, when the run ended
// through a recorded quit with the program's own status 0; a signal that
// came once the program had ended by itself changes nothing.
void noteEndingSignal(Replay& replay, int signal);

// The text of a replay file.
std::string formatReplay(const Replay& replay);
// The line a key, break, quit or clock entry takes in it.
std::string formatEvent(const Replay::Event& event);
// The most the version line, the start line, the file failures and the end
// line of a replay with `fileFailures` file failures take together.
std::size_t replayFrameBytes(std::size_t fileFailures);

struct ReplayParse {
  std::optional<Replay> replay;
  std::string error;  // "line N: what is wrong" when replay is empty
};

// The version a replay is written as: the lowest that holds all it has.
int versionNeeded(const Replay& replay);

// Reads a replay file's text; refuses anything that is not a whole, sane
// replay of a version this program reads, naming the line.
ReplayParse parseReplay(const std::string& text);

// Reads a replay file from disk, refusing files too large to be a replay.
ReplayParse loadReplay(const std::string& path);

}  // namespace sq
