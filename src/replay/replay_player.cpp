/*
 * Replays a recording in two ways: replayHeadless scripts its keys into a headless host and judges
 * the outcome, while ReplayHost feeds them to the program over a real host at a chosen speed. The
 * recorded events are split by kind: ReplayClock serves the clock readings in order, and the hosts
 * deliver keys, breaks and quits by their offsets. ReplayClock also compares the screen at each
 * recorded reading, and judgeReplay adds the checks that can only be made once the run has ended.
 */
#include "replay/replay_player.h"

#include <algorithm>
#include <cstdio>

#include "platform/clock.h"
#include "platform/overlay_file_store.h"
#include "platform/posix_file_store.h"
#include "platform/program.h"

namespace sq {

// Keeps pointers into replay.events and leaves a filter on the console that captures this object,
// so the replay must stay unchanged, and both must live as long as the console may read the clock.
ReplayClock::ReplayClock(Console& con, const Replay& replay) {
  for (const Replay::Event& e : replay.events)
    if (e.kind == Replay::Event::clock) clocks_.push_back(&e);
  con.clockFilter = [this, &con](float live) {
    if (next_ >= clocks_.size()) {
      if (wentApart_.empty())
        wentApart_ = "the program read the clock more often than the recording, which has " +
                     std::to_string(clocks_.size()) + " readings";
      return live;
    }
    const Replay::Event& e = *clocks_[next_++];
    // Only the first difference is kept, since later ones may merely follow from it. next_ has
    // already moved on, so the message counts readings from 1.
    if (wentApart_.empty() && screenHash(con.screen()) != e.screen)
      wentApart_ = "line " + std::to_string(e.line) + ": the screen differs from the recording at clock reading " +
                   std::to_string(next_);
    return e.reading;
  };
}

ReplayVerdict judgeReplay(const Replay& r, const Console& con, const ReplayClock& clock, int exitStatus,
                          std::size_t eventsLeft) {
  // The checks run from the earliest sign of a difference to the last, and each is skipped once a
  // reason is found, so the summary names just one.
  std::string apart = clock.wentApart();
  if (apart.empty() && exitStatus < 0) apart = "the program still waited for a key when the recorded keys ran out";
  if (apart.empty() && eventsLeft > 0)
    apart = "the program ended with " + std::to_string(eventsLeft) + " recorded events still to come";
  if (apart.empty() && clock.readingsLeft() > 0)
    apart = "the program read the clock " + std::to_string(clock.readingsLeft()) + " times less than recorded";
  if (apart.empty() && exitStatus != r.exitStatus)
    apart = "it ended with exit status " + std::to_string(exitStatus) + ", the recording with " +
            std::to_string(r.exitStatus);
  // A negative elapsed time means no game finished; that must agree with whether the recording
  // holds a time before the two values are compared.
  const bool timed = con.lastElapsedSeconds() >= 0;
  if (apart.empty() && (timed != r.elapsedSeconds.has_value() || (timed && con.lastElapsedSeconds() != *r.elapsedSeconds)))
    apart = "the game's time differs from the recording";
  if (apart.empty() && screenHash(con.screen()) != r.finalScreen) apart = "the last screen differs from the recording";

  ReplayVerdict v;
  v.matches = apart.empty();
  char time[48] = "no game finished";
  if (timed) std::snprintf(time, sizeof time, "time %.0f s", static_cast<double>(con.lastElapsedSeconds()));
  v.summary = (exitStatus < 0 ? std::string("stopped") : "ended with exit status " + std::to_string(exitStatus)) +
              ", " + time + "; " + (v.matches ? "matches the recording" : "does not match the recording: " + apart);
  return v;
}

ReplayVerdict replayHeadless(const Replay& r, const std::function<void(Console&)>& program) {
  HeadlessHost host(r.startTimeOfDay);
  for (const Replay::Event& e : r.events) {
    if (e.kind == Replay::Event::keyPress) host.keyAt(e.offset, e.key);
    else if (e.kind == Replay::Event::brk) host.breakAt(e.offset);
    else if (e.kind == Replay::Event::quit) host.quitAt(e.offset);
  }
  // A replay that ends its run without waiting long for keys is done quickly;
  // one that waits for keys that never come is stopped.
  host.setIdleLimit(60);
  Console con(host);
  ReplayClock clock(con, r);
  PosixFileStore currentDirectory;
  OverlayFileStore scores(currentDirectory);
  con.fileStore = &scores;
  // Stays -1 when HostStop cuts the run short, which judgeReplay reads as stopped.
  int exitStatus = -1;
  try {
    exitStatus = runProgram(con, [&] { program(con); });
  } catch (const HostStop&) {
  }
  return judgeReplay(r, con, clock, exitStatus, host.scriptLeft());
}

ReplayHost::ReplayHost(Host& inner, const Replay& replay, double speed)
    : inner_(inner), replay_(replay), speed_(speed > 0 ? speed : 1) {}

void ReplayHost::attach(Screen& screen, KeyBuffer& keys, SoundQueue& sound) {
  keys_ = &keys;
  sound_ = &sound;
  // At other speeds the inner host gets a separate queue, because pump advances the program's own.
  inner_.attach(screen, viewerKeys_, speed_ == 1 ? sound : unheard_);
  start_ = monotonicSeconds();
}

// Real time scaled to replay time: at speed 4, 2.5 real seconds after attach give 10.
double ReplayHost::elapsed() const { return (monotonicSeconds() - start_) * speed_; }

// Clock entries are not events to deliver: ReplayClock hands them out.
void ReplayHost::skipClocks() {
  while (next_ < replay_.events.size() && replay_.events[next_].kind == Replay::Event::clock) ++next_;
}

void ReplayHost::pump() {
  inner_.pump();
  if (speed_ != 1) {
    const double now = elapsed();
    sound_->advance(now - soundPlayedTo_);
    soundPlayedTo_ = now;
  }
  if (viewerKeys_.quitRequested()) keys_->requestQuit();
  viewerKeys_.clear();
  viewerKeys_.takeBreak();
  const double now = elapsed();
  // Skipping clock entries before each test keeps them from holding up the keys behind them.
  for (skipClocks(); next_ < replay_.events.size() && replay_.events[next_].offset <= now; skipClocks()) {
    const Replay::Event& e = replay_.events[next_++];
    if (e.kind == Replay::Event::keyPress) keys_->push(e.key);
    else if (e.kind == Replay::Event::brk) keys_->requestBreak();
    else if (e.kind == Replay::Event::quit) keys_->requestQuit();
  }
}

void ReplayHost::idle(double seconds) {
  skipClocks();
  if (speed_ != 1 && !sound_->idle()) seconds = std::min(seconds, sound_->remainingSeconds() / speed_);
  // Offsets are in replay seconds, the wait in real ones: an event at 12 with 10 elapsed at speed
  // 4 allows 0.5 s, and an overdue one allows 0.
  if (next_ < replay_.events.size())
    seconds = std::min(seconds, std::max(0.0, (replay_.events[next_].offset - elapsed()) / speed_));
  inner_.idle(seconds);
  pump();
}

}  // namespace sq
