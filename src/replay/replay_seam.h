// The one seam between the program and its host for replays. The console is
// built over the seam as over any host; the seam stands in front of the real
// host (window, terminal, headless, any other) and decides where the
// program's outside world comes from:
//
// - live: the host's keys and clock readings go straight to the program;
// - recording: the same, and every key, break, quit and clock reading is
//   kept with its moment; the run's report holds the replay. A recording
//   that would grow beyond the most a replay file may hold stops there, and
//   the run goes on unrecorded: the report then holds no replay, and says so;
// - playback: the program gets the recorded keys at their moments and the
//   recorded clock readings, on a clock of the seam's own that moves only
//   while the program waits. The host only shows the screen, plays the
//   sound at speed 1 and gives the viewer's quit, which ends the replay.
//   The seam's clock is held to real time at the speed asked for, or not at
//   all for the headless check, so that every speed plays the same game.
//
// In every mode the program keeps its files in the seam's store: the one
// handed in, or in playback a store that reads through to it and keeps every
// write in memory, so that a replay never changes the player's files. A
// recording notes every file operation that failed, and a playback fails the
// same operations the same way.
#pragma once
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/console/console.h"
#include "platform/console/file_store.h"
#include "platform/console/host.h"
#include "platform/console/key_buffer.h"
#include "platform/files/overlay_file_store.h"
#include "platform/console/program.h"
#include "platform/console/sound_queue.h"
#include "replay/file_outcomes.h"
#include "replay/replay_file.h"

namespace sq {

// How far a recorded clock reading's moment may lie from the moment the
// playback's game reads the clock: the recording machine's own delay
// between handing the program a key and the program's next reading.
inline constexpr double CLOCK_MOMENT_TOLERANCE = 0.1;

// The whole program: it takes the console and the store for its files.
using Program = std::function<void(Console&, FileStore&)>;

// How a run through the seam came out.
struct RunReport {
  RunOutcome outcome;
  // For the process: the program's own status (1 when the host stopped the
  // run); in playback 0 only when the run matched or the viewer quit.
  int exitStatus = 1;
  // Recording: the run as a replay, with its end line; empty when the host
  // stopped the run before it ended, or when the recording reached the most
  // a replay may hold, which `recordingLost` then says in one line.
  std::optional<Replay> recording;
  std::string recordingLost;
  // Playback: whether the run came out as recorded, and one line for the
  // player on how it compared.
  bool matches = false;
  std::string verdict;
  std::string apart;  // why it does not match (empty when it matches)
  // Playback: recorded keys, breaks and quits still to come when the program
  // ended, and recorded keys that found the program's key buffer full.
  std::size_t eventsLeft = 0;
  std::size_t keysDropped = 0;
  // Playback: the first recorded clock reading handed out away from its
  // moment (beyond CLOCK_MOMENT_TOLERANCE), said for people, or empty; and
  // the farthest any reading lay from its moment, in seconds.
  std::string clockMomentOff;
  // Playback: recorded clock readings the program never asked for.
  std::size_t clocksLeft = 0;
  double clockMomentWorst = 0;
};

class ReplaySeam final : public Host {
 public:
  struct Live {};
  struct Recording {
    // Seconds on a steady clock (empty: the system's own; a test passes its
    // virtual one); the replay counts from the moment the console attaches.
    std::function<double()> now;
    // Each line of the replay's text as it is made (without its newline),
    // in the file's order: the first lines at the start, each event as it
    // happens, the file failures and the end line once the program ends.
    // Together they are the recording's formatReplay, but that the first
    // line gives the version that holds file failures, which come only at
    // the end. Called on the program's own thread: it must not wait.
    std::function<void(const std::string&)> lines = {};
    // The board, when it is known before the run (a board the hall dealt),
    // so that its line goes out with the first lines.
    std::optional<std::string> dailyDate = {};
    std::optional<int> standardBoard = {};
  };
  struct Playback {
    const Replay& replay;
    // Replay seconds per real second; 0 plays as fast as the machine allows.
    double speed = 0;
    // The steady clock that the pacing follows (empty: the system's own).
    std::function<double()> realSeconds;
  };

  ReplaySeam(Host& host, FileStore& files, Live);
  ReplaySeam(Host& host, FileStore& files, Recording recording);
  ReplaySeam(Host& host, FileStore& files, Playback playback);
  ReplaySeam(const ReplaySeam&) = delete;
  ReplaySeam& operator=(const ReplaySeam&) = delete;

  // Runs the program on `console`, which must be built over this seam, to
  // its end, and says how it came out.
  RunReport run(Console& console, const Program& program);

  // --- Host ---
  void attach(Screen& screen, KeyBuffer& keys, SoundQueue& sound) override;
  void detach() override { host_.detach(); }
  void pump() override;
  void idle(double seconds) override;
  // Live and recording: the host's own wait for the next event. Playback:
  // the program's time is the seam's, so it idles on the seam's clock.
  void awaitEvent(double allowance) override;
  double timeOfDay() override;
  double steadySeconds() override;
  float clockSeconds() override;
  void bell() override { host_.bell(); }
  bool interactive() const override;

 private:
  enum class Mode { live, recording, playback };

  // Live: the store handed in. Recording: the same, its failures noted in
  // the replay. Playback: the overlay, failing where the recorded run failed.
  FileStore& files() { return mode_ == Mode::live ? files_ : static_cast<FileStore&>(outcomes_); }
  // Recording: the host sees the program's key buffer as it is, fills it,
  // and the keys it added are kept as arrivals.
  void recordAround(const std::function<void()>& hostCall);
  void addEvent(Replay::Event e);
  // Hands the lines of `text` from the `linesOut_`-th on to the recording's sink.
  void handOut(const std::string& text);
  // Playback.
  void deliverDue();
  double restingWait(double allowance) const;
  std::size_t nextDue() const;
  void takeViewerInput();
  void keepPace();
  void judge(const Console& console, RunReport& report) const;

  Host& host_;
  FileStore& files_;
  Mode mode_;
  Screen* screen_ = nullptr;
  KeyBuffer* keys_ = nullptr;
  SoundQueue* sound_ = nullptr;
  // What the host fills instead of the program's buffer: in a recording a
  // copy of it, in playback the viewer's keys.
  KeyBuffer hostKeys_;

  // Recording.
  std::function<double()> now_;
  double recordStart_ = 0;
  Replay recorded_;
  std::size_t recordedBytes_ = 0;     // the text of the recorded events so far
  std::optional<double> recordingFull_;  // the moment the recording stopped at the limit
  std::function<void(const std::string&)> lines_;
  std::size_t linesOut_ = 0;  // lines handed to `lines_` so far

  // Playback.
  const Replay* replay_ = nullptr;
  double speed_ = 0;
  std::function<double()> realSeconds_;
  OverlayFileStore overlay_;
  FileOutcomeStore outcomes_;
  double virtualNow_ = 0;        // replay seconds since the start
  double realStart_ = 0;         // the real moment the replay began
  double idleWithoutEvents_ = 0; // replay seconds waited with nothing to come
  std::size_t nextEvent_ = 0;    // the next key, break or quit to deliver
  std::size_t nextClock_ = 0;    // the next recorded reading to hand out
  std::uint64_t restingVersion_ = 0;  // the screen's version at the program's last poll
  std::size_t keysDropped_ = 0;  // recorded keys the full buffer could not take
  std::vector<const Replay::Event*> clocks_;  // the recorded readings, in order
  std::string wentApart_;
  std::string clockMomentOff_;
  double clockMomentWorst_ = 0;
  bool viewerQuit_ = false;
  SoundQueue heard_;  // the tones handed to the host at speed 1, as they start
  SoundQueue unheard_;  // at other speeds the host is given a queue that stays empty
};

}  // namespace sq
