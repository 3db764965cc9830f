// The headless host: no device at all. Time is virtual and moves only when
// the program waits, keys arrive from a script at given virtual times, and
// everything the program shows or sounds is kept for the caller to inspect.
// A whole game runs in milliseconds, the same way every time.
#pragma once
#include <cstddef>
#include <deque>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/console/host.h"

namespace sq {

class HeadlessHost : public Host {
 public:
  // The virtual clock starts at this time of day (seconds since midnight).
  explicit HeadlessHost(double startTimeOfDay = 12 * 3600.0);

  // --- The script. Times are virtual seconds since the host was made. ---
  // One key (one character, or "\0" and a scan code) arriving at `time`.
  void keyAt(double time, std::string key);
  // Each character of `chars` as a key, the first at `time`, then one every `gap`.
  void typeAt(double time, std::string_view chars, double gap = 0.02);
  // The same, starting `delay` after the last key already scripted.
  void type(std::string_view chars, double delay = 0.1, double gap = 0.02);
  void breakAt(double time);  // Ctrl+Break
  void quitAt(double time);   // the window closed, or the quit key
  // Seconds the program may wait with no key to come before the run stops
  // with a HostStop, so that no test can hang (default 10).
  void setIdleLimit(double seconds) { idleLimit_ = seconds; }
  void setInteractive(bool interactive) { interactive_ = interactive; }
  // Called whenever the program waits with no key in the buffer, so that a
  // test can look at the screen and script the next keys (a player's eyes).
  std::function<void(HeadlessHost&)> whenIdle;
  // The virtual time of the last scripted event, 0 when there is none.
  double lastScriptedTime() const;
  std::size_t scriptLeft() const { return script_.size(); }

  // --- What happened. ---
  double now() const { return now_; }
  struct SoundEvent {
    double start;  // virtual seconds since the host was made
    int frequency;
    double seconds;
  };
  const std::vector<SoundEvent>& sounds() const { return sounds_; }
  int bells() const { return bells_; }

  // --- Host ---
  void attach(Screen& screen, KeyBuffer& keys, SoundQueue& sound) override;
  void pump() override;
  void idle(double seconds) override;
  double timeOfDay() override;
  double steadySeconds() override { return now_; }
  void bell() override { ++bells_; }
  bool interactive() const override { return interactive_; }

 private:
  struct Event {
    double time;
    enum Kind { keyPress, brk, quit } kind;
    std::string key;
  };
  void add(Event e);

  double start_;
  double now_ = 0;
  double idleWithoutScript_ = 0;
  double idleLimit_ = 10;
  bool interactive_ = true;
  int bells_ = 0;
  std::deque<Event> script_;
  std::vector<SoundEvent> sounds_;
  Screen* screen_ = nullptr;
  KeyBuffer* keys_ = nullptr;
  SoundQueue* sound_ = nullptr;
};

}  // namespace sq
