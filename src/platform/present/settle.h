// When a change of the screen is ready to be shown. One pass of the game can
// leave the screen in a state that lasts only until the next pass (a move
// erases the person before the next pass draws it again). A live screen
// shows such a state for microseconds; a host that shows a picture for a
// whole refresh would make the person flicker at every step. So a host shows
// a change once the screen has stayed as it is for a moment, or once the
// change has waited long enough that a screen that never rests still moves.
#pragma once
#include <cstdint>

namespace sq {

class ScreenSettle {
 public:
  // Longer than the idle allowance of one empty key poll (1 ms), so that the
  // in-between state of one pass never counts as settled.
  static constexpr double SETTLE_SECONDS = 0.003;
  static constexpr double LONGEST_WAIT = 0.05;

  // Notes the screen's version as the host looks at it.
  void see(std::uint64_t version, double now) {
    if (version == version_) return;
    version_ = version;
    changedAt_ = now;
    if (waitingSince_ < 0) waitingSince_ = now;
  }
  // True when the version last seen may be shown.
  bool settled(double now) const { return secondsToWait(now) <= 0; }
  // Seconds until it may be shown; 0 when it may be now.
  double secondsToWait(double now) const {
    if (waitingSince_ < 0) return 0;
    const double settleAt = changedAt_ + SETTLE_SECONDS, latest = waitingSince_ + LONGEST_WAIT;
    const double at = settleAt < latest ? settleAt : latest;
    return at > now ? at - now : 0;
  }
  // The host has shown the version last seen.
  void shown() { waitingSince_ = -1; }

 private:
  std::uint64_t version_ = 0;
  double changedAt_ = 0;
  double waitingSince_ = -1;  // when the oldest change not yet shown was seen
};

}  // namespace sq
