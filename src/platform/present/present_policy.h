// When a host shows a changed screen, and how long it may wait meanwhile:
// the one presenting policy of every host (window, terminal, web page).
// Pure: the host tells it what it saw and when, in seconds of its steady
// clock, and asks whether to present now and how long it may sleep.
//
// The settle rule: one pass of the game can leave the screen in a state that
// lasts only until the next pass (a move erases the person, and the next
// pass draws it on its new cell). A live screen shows such a state for
// microseconds, but a host that shows a picture for a whole refresh would
// make the person flicker at every step. So a change is shown once a whole
// pass of the game has left the screen as it was (two looks in a row at the
// console's pump find the same version), or once it has waited so long that
// a screen that never rests still moves. Pacing: presents follow each other
// at least one refresh apart, so a burst of changes costs one picture per
// refresh. A host that draws the blink itself (the window) also presents at
// each blink edge while the screen has something that blinks. The first
// picture goes out at once.
//
// Waiting: while a change waits for the next pass the host gives the game
// that pass soon (NEXT_PASS); otherwise nothing of the picture needs the
// host before secondsUntilDue, which is NEVER for a screen at rest.
#pragma once
#include <cstdint>
#include <limits>

namespace sq {

class PresentPolicy {
 public:
  // How soon a host lets the game run its next pass while a change waits for it.
  static constexpr double NEXT_PASS = 0.001;
  static constexpr double LONGEST_WAIT = 0.05;
  // No time at all: nothing will fall due by itself.
  static constexpr double NEVER = std::numeric_limits<double>::infinity();

  // `refreshSeconds`: the shortest gap between two presents. `blinkPeriod`:
  // the period of the blink the host draws itself, 0 when it draws none.
  // `start`: the steady clock's reading when the host began; blink edges
  // fall at whole half periods after it.
  PresentPolicy(double refreshSeconds, double blinkPeriod, double start);

  // The console's pump: the game has run since the last one. `version` is
  // the screen's, `blinks` whether its picture depends on the blink phase.
  void pass(std::uint64_t version, bool blinks, double now);
  // The picture must be drawn again whatever the screen did (a window
  // exposed, a terminal resized or handed back).
  void invalidate() { invalid_ = true; }

  // True when the host should present now.
  bool due(double now) const { return secondsUntilDue(now) <= 0; }
  // Seconds until due() turns true without another pass, 0 when it is now.
  double secondsUntilDue(double now) const;
  // The longest the host may wait before the picture needs it or the game
  // needs its next pass: NEXT_PASS at most while the last pass changed the screen.
  double waitLimit(double now) const;
  // The host has presented the version last passed, at the blink phase of `now`.
  void presented(double now);

 private:
  double sinceStart(double now) const { return now - start_; }
  long blinkEdge(double now) const;
  bool changing() const { return !settled_ && (seen_ != shown_ || invalid_); }

  double refresh_;
  double halfBlink_;
  double start_;
  std::uint64_t seen_ = 0;   // the version at the last pass
  std::uint64_t shown_ = 0;  // the version last presented
  bool settled_ = false;     // the last pass found the version of the pass before
  bool blinks_ = false;
  bool invalid_ = true;       // nothing presented yet, or the picture was lost
  double waitingSince_ = -1;  // when the oldest change not yet shown was seen; -1: none
  double lastPresent_ = -1;   // -1: never
  long shownEdge_ = 0;
};

// A wait's limit counted as a duration from when it began, so that what is
// left never depends on the steady clock's magnitude: `(begin + seconds) -
// now` would round to a different number of milliseconds as the clock grows.
class Countdown {
 public:
  Countdown(double seconds, double begin) : seconds_(seconds), begin_(begin) {}
  double left(double now) const { return seconds_ - (now - begin_); }

 private:
  double seconds_;
  double begin_;
};

// A wait in whole milliseconds for poll(2) and the like, rounded up so the
// wait never ends early; -1 (wait for an event alone) for NEVER.
int waitMilliseconds(double seconds);
// The same for a host's poll while nothing may spin: at least 1 for any wait
// that ends, -1 for NEVER and for a wait too long to count (nothing due).
int pollMilliseconds(double seconds);

}  // namespace sq
