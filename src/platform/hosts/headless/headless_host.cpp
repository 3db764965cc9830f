/*
 * Replays a time-ordered script of key, break and quit events against a clock that only idle()
 * advances. Each idle() moves the clock to the next event or the end of the wait, whichever comes
 * first, runs the sound queue over that step, then calls pump() to pass due events to the key
 * buffer. attach() must come first, since both work through the pointers it stores.
 */
#include "platform/hosts/headless/headless_host.h"

#include <algorithm>
#include <cmath>

#include "platform/console/failure.h"
#include "platform/console/key_buffer.h"
#include "platform/console/sound_queue.h"

namespace sq {

HeadlessHost::HeadlessHost(double startTimeOfDay) : start_(startTimeOfDay) {}

void HeadlessHost::add(Event e) {
  // Keep the script in time order; events at one time keep the order given.
  auto at = std::upper_bound(script_.begin(), script_.end(), e.time,
                             [](double t, const Event& other) { return t < other.time; });
  script_.insert(at, std::move(e));
}

void HeadlessHost::keyAt(double time, std::string key) { add({time, Event::keyPress, std::move(key)}); }

void HeadlessHost::typeAt(double time, std::string_view chars, double gap) {
  for (const char c : chars) {
    keyAt(time, std::string(1, c));
    time += gap;
  }
}

// Counts from the later of the clock and the last event: at time 5, with the last event at 3, a
// delay of 0.1 puts the first key at 5.1.
void HeadlessHost::type(std::string_view chars, double delay, double gap) {
  typeAt(std::max(now_, lastScriptedTime()) + delay, chars, gap);
}

void HeadlessHost::breakAt(double time) { add({time, Event::brk, {}}); }

void HeadlessHost::quitAt(double time) { add({time, Event::quit, {}}); }

double HeadlessHost::lastScriptedTime() const { return script_.empty() ? 0 : script_.back().time; }

void HeadlessHost::attach(Screen& screen, KeyBuffer& keys, SoundQueue& sound) {
  screen_ = &screen;
  keys_ = &keys;
  sound_ = &sound;
}

void HeadlessHost::pump() {
  while (!script_.empty() && script_.front().time <= now_) {
    Event e = std::move(script_.front());
    script_.pop_front();
    switch (e.kind) {
      case Event::keyPress:
        keys_->push(e.key);
        break;
      case Event::brk:
        keys_->requestBreak();
        break;
      case Event::quit:
        keys_->requestQuit();
        break;
    }
  }
}

void HeadlessHost::idle(double seconds) {
  // Runs before the step is measured, so keys the callback scripts can still shorten this wait.
  if (whenIdle && keys_->empty()) whenIdle(*this);
  double until = now_ + std::max(seconds, 0.0);
  // An overdue event gives a step of zero, never a step back.
  if (!script_.empty()) until = std::min(until, std::max(now_, script_.front().time));
  const double step = until - now_;
  sound_->advance(step, [this](const Tone& t, double at) { sounds_.push_back({now_ + at, t.frequency, t.seconds}); });
  now_ = until;
  // A program that waits for a key that will never come would wait forever.
  if (script_.empty() && keys_->empty() && sound_->idle()) {
    idleWithoutScript_ += step;
    if (idleWithoutScript_ > idleLimit_) throw HostStop{"the script has no more keys and the program waits for one"};
  } else {
    idleWithoutScript_ = 0;
  }
  pump();
}

// Wraps at midnight: a start of 86390 plus 20 seconds gives 10.
double HeadlessHost::timeOfDay() { return std::fmod(start_ + now_, 86400.0); }

}  // namespace sq
