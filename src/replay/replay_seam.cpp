#include "replay/replay_seam.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "platform/console/clock.h"
#include "platform/console/failure.h"

namespace sq {

namespace {

// How long a playback waits, in replay seconds, once every recorded key has
// been delivered and the program still waits for one with nothing sounding,
// before it calls the replay stopped. The program's only timed wait without
// sound is the fatal report's short pause, well below this.
constexpr double STOP_AFTER = 2.0;

constexpr const char* RAN_OUT = "the program still waited for a key when the recorded keys ran out";

// The room a recording leaves for the lines around its events: the version,
// the start, the end and more file failures than a run can have.
constexpr std::size_t FRAME_ROOM_FAILURES = 64;

std::string count(std::size_t n, const char* one, const char* many) {
  return std::to_string(n) + " " + (n == 1 ? one : many);
}

}  // namespace

ReplaySeam::ReplaySeam(Host& host, FileStore& files, Live)
    : host_(host), files_(files), mode_(Mode::live), overlay_(files), outcomes_(files, nullptr, nullptr) {}

ReplaySeam::ReplaySeam(Host& host, FileStore& files, Recording recording)
    : host_(host),
      files_(files),
      mode_(Mode::recording),
      now_(std::move(recording.now)),
      lines_(std::move(recording.lines)),
      overlay_(files),
      outcomes_(files, &recorded_.fileFailures, nullptr) {
  if (!now_) now_ = monotonicSeconds;
  recorded_.dailyDate = std::move(recording.dailyDate);
  recorded_.standardBoard = recording.standardBoard;
}

ReplaySeam::ReplaySeam(Host& host, FileStore& files, Playback playback)
    : host_(host),
      files_(files),
      mode_(Mode::playback),
      replay_(&playback.replay),
      speed_(playback.speed > 0 ? playback.speed : 0),
      realSeconds_(std::move(playback.realSeconds)),
      overlay_(files),
      outcomes_(overlay_, nullptr, &playback.replay.fileFailures) {
  if (!realSeconds_) realSeconds_ = monotonicSeconds;
  for (const Replay::Event& e : replay_->events)
    if (e.kind == Replay::Event::clock) clocks_.push_back(&e);
}

void ReplaySeam::attach(Screen& screen, KeyBuffer& keys, SoundQueue& sound) {
  screen_ = &screen;
  keys_ = &keys;
  sound_ = &sound;
  switch (mode_) {
    case Mode::live:
      host_.attach(screen, keys, sound);
      break;
    case Mode::recording:
      host_.attach(screen, hostKeys_, sound);
      recordStart_ = now_();
      recorded_.startTimeOfDay = host_.timeOfDay();
      recorded_.programVersion = SQ_VERSION;
      if (lines_) {
        // A file failure, known only once it happens, raises the version a
        // replay needs: the first line handed out is the version that holds
        // them, as a replay without any may be too.
        std::string head = formatReplay(recorded_);
        const std::size_t number = head.rfind(' ', head.find('\n'));
        handOut(head.substr(0, number + 1) + std::to_string(Replay::FILE_FAILURES_VERSION) + head.substr(head.find('\n')));
      }
      break;
    case Mode::playback:
      host_.attach(screen, hostKeys_, speed_ == 1 ? heard_ : unheard_);
      realStart_ = realSeconds_();
      break;
  }
}

bool ReplaySeam::interactive() const {
  // A playback waits for the fatal report's key, as the recorded run did,
  // whatever shows it.
  return mode_ == Mode::playback || host_.interactive();
}

// --- Live and recording ---

void ReplaySeam::addEvent(Replay::Event e) {
  if (recordingFull_) return;
  // Stopped before the replay would be larger than a reader takes: a flood
  // of keys must not grow the program's memory and the file without bound.
  const std::size_t bytes = formatEvent(e).size();
  if (recordedBytes_ + bytes + replayFrameBytes(FRAME_ROOM_FAILURES) > REPLAY_FILE_LIMIT) {
    recordingFull_ = e.offset;
    recorded_.events.clear();
    recorded_.events.shrink_to_fit();
    return;
  }
  recordedBytes_ += bytes;
  e.line = static_cast<int>(recorded_.events.size()) + 3;  // after the version and start lines
  if (lines_) {
    std::string text = formatEvent(e);
    text.pop_back();
    lines_(text);
    ++linesOut_;
  }
  recorded_.events.push_back(std::move(e));
}

void ReplaySeam::handOut(const std::string& text) {
  if (!lines_) return;
  std::size_t at = 0;
  for (std::size_t n = 0; at < text.size(); ++n) {
    const std::size_t stop = text.find('\n', at);
    if (n >= linesOut_) {
      lines_(text.substr(at, stop - at));
      ++linesOut_;
    }
    at = stop == std::string::npos ? text.size() : stop + 1;
  }
}

void ReplaySeam::recordAround(const std::function<void()>& hostCall) {
  // The host finds the buffer as full as the program's, so it drops and holds
  // back keys exactly as it would without the seam.
  hostKeys_.clear();
  std::size_t waiting = 0;
  for (std::string key; !(key = keys_->pop()).empty(); ++waiting) hostKeys_.push(key);
  hostCall();
  for (std::string key; !(key = hostKeys_.pop()).empty();) {
    if (waiting > 0) {
      --waiting;
    } else {
      addEvent({Replay::Event::keyPress, now_() - recordStart_, key});
    }
    keys_->push(key);
  }
  for (int n = hostKeys_.takeDropped(); n > 0; --n) host_.bell();
  if (hostKeys_.takeBreak()) {
    addEvent({Replay::Event::brk, now_() - recordStart_, {}});
    keys_->requestBreak();
  }
  if (hostKeys_.quitRequested() && !keys_->quitRequested()) {
    addEvent({Replay::Event::quit, now_() - recordStart_, {}});
    keys_->requestQuit();
  }
}

void ReplaySeam::pump() {
  switch (mode_) {
    case Mode::live:
      host_.pump();
      break;
    case Mode::recording:
      recordAround([this] { host_.pump(); });
      break;
    case Mode::playback:
      host_.pump();
      takeViewerInput();
      deliverDue();
      break;
  }
}

void ReplaySeam::awaitEvent(double allowance) {
  switch (mode_) {
    case Mode::live:
      host_.awaitEvent(allowance);
      break;
    case Mode::recording:
      recordAround([this, allowance] { host_.awaitEvent(allowance); });
      break;
    case Mode::playback: {
      // While the program only polls (its last pass left the screen as it
      // was, and no key waits for it), nothing it does depends on how many
      // polls pass: its time jumps to the next thing that can matter, the
      // next recorded event or the end of the sounding tone. So a check
      // costs time by a replay's events, not its length in time, and a
      // watched replay sleeps through its pauses as live play does.
      const bool resting = screen_->version() == restingVersion_ && keys_->empty();
      restingVersion_ = screen_->version();
      idle(resting ? restingWait(allowance) : allowance);
      break;
    }
  }
}

// How far the seam's clock may move while the program only polls: to the
// next recorded event (idle stops there), the end of the sounding tone, or,
// with nothing left to come, past the wait after which the replay counts as
// stopped.
double ReplaySeam::restingWait(double allowance) const {
  if (!sound_->idle()) return std::max(sound_->toneSecondsLeft(), allowance);
  if (nextDue() >= replay_->events.size()) return std::max(STOP_AFTER - idleWithoutEvents_, 0.0) + allowance;
  return std::max(replay_->events[nextDue()].offset - virtualNow_, allowance);
}

void ReplaySeam::idle(double seconds) {
  switch (mode_) {
    case Mode::live:
      host_.idle(seconds);
      break;
    case Mode::recording:
      recordAround([this, seconds] { host_.idle(seconds); });
      break;
    case Mode::playback: {
      // The program's time moves only here, and only as far as the next
      // recorded event, as on the headless host.
      double until = virtualNow_ + std::max(seconds, 0.0);
      const std::size_t next = nextDue();
      const bool eventsLeft = next < replay_->events.size();
      if (eventsLeft) until = std::min(until, std::max(virtualNow_, replay_->events[next].offset));
      const double step = until - virtualNow_;
      sound_->advance(step, [this](const Tone& tone, double) {
        if (speed_ == 1) heard_.push(tone);
      });
      virtualNow_ = until;
      if (!eventsLeft && keys_->empty() && sound_->idle()) {
        idleWithoutEvents_ += step;
      } else {
        idleWithoutEvents_ = 0;
      }
      // Paced first, so that a watcher sees the last screen for as long as
      // the replay waited on it before it counts as stopped.
      keepPace();
      if (idleWithoutEvents_ > STOP_AFTER) throw HostStop{RAN_OUT};
      deliverDue();
      break;
    }
  }
}

double ReplaySeam::timeOfDay() {
  if (mode_ != Mode::playback) return host_.timeOfDay();
  return std::fmod(replay_->startTimeOfDay + virtualNow_, 86400.0);
}

// In playback the program's waits run on the seam's clock, so that a wait
// lasts as long against the recorded keys as it did when they were recorded.
double ReplaySeam::steadySeconds() { return mode_ == Mode::playback ? virtualNow_ : host_.steadySeconds(); }

float ReplaySeam::clockSeconds() {
  if (mode_ == Mode::live) return host_.clockSeconds();
  if (mode_ == Mode::recording) {
    Replay::Event e{Replay::Event::clock, now_() - recordStart_, {}};
    e.reading = host_.clockSeconds();
    e.screen = screenHash(*screen_);
    addEvent(e);
    return e.reading;
  }
  // Playback: the recorded readings in turn, each checked against the screen
  // the program shows when it reads the clock.
  if (nextClock_ >= clocks_.size()) {
    if (wentApart_.empty())
      wentApart_ = "the program read the clock more often than the recording, which has " +
                   count(clocks_.size(), "reading", "readings");
    return clockReading(timeOfDay());
  }
  const Replay::Event* e = clocks_[nextClock_];
  ++nextClock_;
  // A reading belongs to its moment: it is handed out only where the game
  // asks for the clock then, give or take the recording machine's own delay.
  const double late = virtualNow_ - e->offset;
  clockMomentWorst_ = std::max(clockMomentWorst_, std::fabs(late));
  if (clockMomentOff_.empty() && std::fabs(late) > CLOCK_MOMENT_TOLERANCE) {
    char b[160];
    std::snprintf(b, sizeof b, "line %d: the game read the clock %.3f s %s the moment of the recorded reading", e->line,
                  std::fabs(late), late > 0 ? "after" : "before");
    clockMomentOff_ = b;
    if (wentApart_.empty()) wentApart_ = clockMomentOff_;
  }
  if (wentApart_.empty() && screenHash(*screen_) != e->screen)
    wentApart_ = "line " + std::to_string(e->line) + ": the screen differs from the recording at clock reading " +
                 std::to_string(nextClock_);
  return e->reading;
}

// --- Playback ---

std::size_t ReplaySeam::nextDue() const {
  std::size_t i = nextEvent_;
  while (i < replay_->events.size() && replay_->events[i].kind == Replay::Event::clock) ++i;
  return i;
}

// Every recorded key, break and quit whose moment has come goes to the
// program; clock entries are handed out by clockSeconds instead.
void ReplaySeam::deliverDue() {
  for (std::size_t i = nextDue(); i < replay_->events.size() && replay_->events[i].offset <= virtualNow_;
       i = nextDue()) {
    const Replay::Event& e = replay_->events[i];
    nextEvent_ = i + 1;
    if (e.kind == Replay::Event::keyPress) {
      if (!keys_->push(e.key)) ++keysDropped_;
    } else if (e.kind == Replay::Event::brk) keys_->requestBreak();
    else if (e.kind == Replay::Event::quit) keys_->requestQuit();
  }
}

// The viewer's keys are not the program's: all but a quit are dropped, and a
// quit ends the replay.
void ReplaySeam::takeViewerInput() {
  if (hostKeys_.quitRequested() && !viewerQuit_) {
    viewerQuit_ = true;
    keys_->requestQuit();
  }
  hostKeys_.clear();
  hostKeys_.takeBreak();
  hostKeys_.takeDropped();
}

// Holds the replay's clock to real time at the speed asked for; the host
// shows the screen meanwhile. A machine too slow for the speed only makes
// the picture lag: the program sees the same moments either way.
void ReplaySeam::keepPace() {
  if (speed_ == 0) return;
  const double due = realStart_ + virtualNow_ / speed_;
  for (double left = due - realSeconds_(); !viewerQuit_; left = due - realSeconds_()) {
    if (left <= 0) {
      host_.pump();
      takeViewerInput();
      return;
    }
    host_.idle(left);
    takeViewerInput();
  }
}

void ReplaySeam::judge(const Console& console, RunReport& report) const {
  const Replay& r = *replay_;
  const RunOutcome& o = report.outcome;
  std::size_t eventsLeft = 0;
  for (std::size_t i = nextEvent_; i < r.events.size(); ++i) eventsLeft += r.events[i].kind != Replay::Event::clock;
  std::size_t eventsUsed = 0;
  for (std::size_t i = 0; i < r.events.size(); ++i) eventsUsed += i < nextEvent_ && r.events[i].kind != Replay::Event::clock;

  std::string apart = wentApart_;
  if (apart.empty() && o.stopped()) apart = o.stopReason;
  if (apart.empty() && eventsLeft > 0)
    apart = "the program ended with " + count(eventsLeft, "recorded event", "recorded events") + " still to come";
  if (apart.empty() && outcomes_.failuresReplayed() < r.fileFailures.size())
    apart = "the program made fewer file operations than recorded: " +
            count(r.fileFailures.size() - outcomes_.failuresReplayed(), "recorded file failure", "recorded file failures") +
            " never came";
  if (apart.empty() && nextClock_ < clocks_.size())
    apart = "the program read the clock " + count(clocks_.size() - nextClock_, "time", "times") + " less than recorded";
  if (apart.empty() && o.exitStatus != r.exitStatus)
    apart = "it ended with exit status " + std::to_string(o.exitStatus) + ", the recording with " +
            std::to_string(r.exitStatus);
  if (apart.empty() && o.gameSeconds != r.elapsedSeconds) apart = "the game's time differs from the recording";
  if (apart.empty() && screenHash(console.screen()) != r.finalScreen) apart = "the last screen differs from the recording";

  char time[48] = "no game finished";
  if (o.gameSeconds) std::snprintf(time, sizeof time, "time %.0f s", static_cast<double>(*o.gameSeconds));
  const std::string ending =
      o.stopped() ? std::string("stopped") : "ended with exit status " + std::to_string(o.exitStatus);
  report.matches = apart.empty();
  report.apart = apart;
  report.eventsLeft = eventsLeft;
  report.keysDropped = keysDropped_;
  report.clocksLeft = clocks_.size() - nextClock_;
  report.clockMomentOff = clockMomentOff_;
  report.clockMomentWorst = clockMomentWorst_;
  if (viewerQuit_) {
    report.verdict = "the viewer stopped it after " + std::to_string(eventsUsed) + " of " +
                     count(eventsUsed + eventsLeft, "recorded event", "recorded events");
    report.exitStatus = 0;
    return;
  }
  report.verdict = ending + ", " + time + "; " +
                   (report.matches ? "matches the recording" : "does not match the recording: " + apart);
  report.exitStatus = report.matches ? 0 : 1;
}

RunReport ReplaySeam::run(Console& console, const Program& program) {
  RunReport report;
  report.outcome = runProgram(console, [&] { program(console, files()); });
  const RunOutcome& o = report.outcome;
  report.exitStatus = o.stopped() ? 1 : o.exitStatus;
  if (mode_ == Mode::recording && recordingFull_) {
    char at[32];
    std::snprintf(at, sizeof at, "%.0f", *recordingFull_);
    report.recordingLost = std::string("the recording reached the ") + std::to_string(REPLAY_FILE_LIMIT >> 20) +
                           " MiB a replay may hold " + at + " s into the run (a flood of keys); the game was not recorded";
  } else if (mode_ == Mode::recording && !o.stopped()) {
    Replay r = std::move(recorded_);
    r.ended = true;
    r.exitStatus = o.exitStatus;
    r.elapsedSeconds = o.gameSeconds;
    r.finalScreen = screenHash(console.screen());
    handOut(formatReplay(r));
    report.recording = std::move(r);
  }
  if (mode_ == Mode::playback) judge(console, report);
  return report;
}

}  // namespace sq
