/*
 * Collects a run's events through hooks on the console and writes them as replay text when the run
 * ends. Construction opens the file, attach takes the start time and sets the hooks, and finish
 * fills in the ending and writes everything at once.
 */
#include "replay/recorder.h"

#include <cerrno>
#include <cstring>

namespace sq {

Recorder::Recorder(std::string path, std::function<double()> now) : path_(std::move(path)), now_(std::move(now)) {
  file_ = std::fopen(path_.c_str(), "w");
  if (!file_) problem_ = "cannot write the replay " + path_ + ": " + std::strerror(errno) + "; the game was not recorded (choose a file you can write with --record)";
}

Recorder::~Recorder() {
  if (file_) std::fclose(file_);
}

// The hooks hold this recorder and the console without owning them, so both must outlive the last
// hook call.
void Recorder::attach(Console& con) {
  replay_.startTimeOfDay = con.host().timeOfDay();
  KeyBuffer& keys = con.keys();
  keys.onArrival = [this](const std::string& key) { add({Replay::Event::keyPress, now_(), key}); };
  keys.onBreak = [this] { add({Replay::Event::brk, now_(), {}}); };
  keys.onQuit = [this] { add({Replay::Event::quit, now_(), {}}); };
  con.clockFilter = [this, &con](float reading) {
    Replay::Event e{Replay::Event::clock, now_(), {}};
    e.reading = reading;
    e.screen = screenHash(con.screen());
    add(std::move(e));
    return reading;
  };
}

// Events are kept in memory; the file is written at the end, so recording
// costs the game nothing while it runs.
void Recorder::add(Replay::Event e) {
  e.line = static_cast<int>(replay_.events.size()) + 3;  // after the version and start lines
  replay_.events.push_back(std::move(e));
}

void Recorder::finish(const Console& con, int exitStatus) {
  replay_.ended = true;
  replay_.exitStatus = exitStatus;
  if (con.lastElapsedSeconds() >= 0) replay_.elapsedSeconds = con.lastElapsedSeconds();
  replay_.finalScreen = screenHash(con.screen());
  // The record is completed even without a file, so replay() still gives the whole run.
  if (!file_) return;
  const std::string text = formatReplay(replay_);
  const bool ok = std::fwrite(text.data(), 1, text.size(), file_) == text.size();
  // Output is buffered, so a full disk may show only at the close.
  const bool closed = std::fclose(file_) == 0;
  // Keeps the destructor from closing the file a second time.
  file_ = nullptr;
  if ((!ok || !closed) && problem_.empty())
    problem_ = "cannot write the replay " + path_ + ": " + std::strerror(errno) + "; the game was not recorded (choose a file you can write with --record)";
}

}  // namespace sq
