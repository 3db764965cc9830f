// Replays: a record of everything a run took from the outside world (the
// clock readings and the keys, with the moments they came), and how it ended.
// The text format is described in docs/replay-format.md.
#pragma once
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace sq {

class Screen;

// The largest replay file a reader takes; a larger one is refused unread.
inline constexpr std::size_t MAX_REPLAY_BYTES = 16 << 20;

struct Replay {
  static constexpr int VERSION = 1;

  struct Event {
    enum Kind { keyPress, brk, quit, clock } kind;
    double offset;           // seconds since the start of the run
    std::string key;         // key: one character, or "\0" and a scan code
    float reading = 0;       // clock: the clockSeconds reading the program got
    std::uint64_t screen = 0;  // clock: the screen's hash when it was read
    int line = 0;            // where it stands in the file, for messages
  };

  double startTimeOfDay = 0;  // the clock at the start, seconds since midnight
  // The standard game's board: a date's ("YYYY-MM-DD", the `board daily`
  // line), or empty for a board of the player's own, seeded from the clock.
  std::optional<std::string> dailyDate;
  std::vector<Event> events;  // in the order they happened
  bool ended = false;         // the end line was written
  int exitStatus = 0;         // the program's own
  // The stop signal (SIGTERM, SIGHUP, SIGINT) that ended the run through its
  // last event, a quit, or 0. The end line then gives the status the caller
  // saw, 128 + the signal's number, where the program's own was 0.
  int endingSignal = 0;
  std::optional<float> elapsedSeconds;  // the last game's time, if a game finished
  std::uint64_t finalScreen = 0;
};

// A hash of what the screen in force shows (cells, colours and mode), cheap
// enough to take at every clock reading.
std::uint64_t screenHash(const Screen& screen);

// Notes that `signal` (0: none) ended the recorded run, when the run ended
// through a recorded quit with the program's own status 0; a signal that
// came once the program had ended by itself changes nothing.
void noteEndingSignal(Replay& replay, int signal);

// The text of a replay file.
std::string formatReplay(const Replay& replay);

struct ReplayParse {
  std::optional<Replay> replay;
  std::string error;  // "line N: what is wrong" when replay is empty
};

// Reads a replay file's text; refuses anything that is not a whole, sane
// replay of this version, naming the line.
ReplayParse parseReplay(const std::string& text);

// Reads a replay file from disk, refusing files too large to be a replay.
ReplayParse loadReplay(const std::string& path);

}  // namespace sq
