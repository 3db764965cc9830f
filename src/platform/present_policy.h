// When a host shows a changed screen: the one presenting policy of every
// host (window, terminal, web page). Pure: the host tells it what it saw and
// when, in seconds of its steady clock, and asks whether to present now and
// how long nothing will be due.
//
// Two rules. The settle rule: one pass of the game can leave the screen in a
// state that lasts only until the next pass (a move erases the person before
// the next pass draws it again); a live screen shows such a state for
// microseconds, but a host that shows a picture for a whole refresh would
// make the person flicker at every step. So a change is shown once the
// screen has stayed as it is for a moment, or once it has waited long enough
// that a screen that never rests still moves. Pacing: presents follow each
// other at least one refresh apart, so a burst of changes costs one picture
// per refresh. A host that draws the blink itself (the window) also presents
// at each blink edge while the screen has something that blinks.
#pragma once
#include <cstdint>
#include <limits>

namespace sq {

class PresentPolicy {
 public:
  // Longer than the idle allowance of one empty key poll (1 ms), so that the
  // in-between state of one pass never counts as settled.
  static constexpr double SETTLE_SECONDS = 0.003;
  static constexpr double LONGEST_WAIT = 0.05;
  // What secondsUntilDue gives when nothing will fall due by itself.
  static constexpr double NEVER = std::numeric_limits<double>::infinity();

  // `refreshSeconds`: the shortest gap between two presents. `blinkPeriod`:
  // the period of the blink the host draws itself, 0 when it draws none.
  // `start`: the steady clock's reading when the host began; blink edges
  // fall at whole half periods after it.
  PresentPolicy(double refreshSeconds, double blinkPeriod, double start);

  // Notes the screen's version as the host looks at it, and whether the
  // picture of that version depends on the blink phase.
  void see(std::uint64_t version, bool blinks, double now);
  // The picture must be drawn again whatever the screen did (a window
  // exposed, a terminal resized or handed back).
  void invalidate() { invalid_ = true; }

  // True when the host should present now.
  bool due(double now) const { return secondsUntilDue(now) <= 0; }
  // Seconds until due() turns true by itself, 0 when it is now, NEVER when
  // only a change of the screen can make it so.
  double secondsUntilDue(double now) const;
  // The host has presented the version last seen, at the blink phase of `now`.
  void presented(double now);

  // The count of blink half periods from the start to `now`: the phase the
  // host draws is the one of this edge.
  long blinkEdge(double now) const;

 private:
  double sinceStart(double now) const { return now - start_; }

  double refresh_;
  double halfBlink_;
  double start_;
  std::uint64_t seen_ = 0;
  std::uint64_t shown_ = 0;
  bool blinks_ = false;
  bool invalid_ = true;   // nothing presented yet, or the picture was lost
  double changedAt_ = 0;  // when the version last seen was first seen
  double waitingSince_ = -1;  // when the oldest change not yet shown was seen; -1: none
  double lastPresent_ = -1;   // -1: never
  long shownEdge_ = 0;
};

}  // namespace sq
