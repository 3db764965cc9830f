#include "platform/present/present_policy.h"

#include <algorithm>
#include <climits>
#include <cmath>

namespace sq {

namespace {
// How far past a blink edge its present falls due, so that the phase the
// host reads from its clock then is the new one whatever the rounding.
constexpr double EDGE_MARGIN = 0.001;
}  // namespace

PresentPolicy::PresentPolicy(double refreshSeconds, double blinkPeriod, double start)
    : refresh_(refreshSeconds), halfBlink_(blinkPeriod / 2), start_(start) {}

void PresentPolicy::pass(std::uint64_t version, bool blinks, double now) {
  blinks_ = blinks && halfBlink_ > 0;
  settled_ = version == seen_;
  seen_ = version;
  if (!settled_ && waitingSince_ < 0) waitingSince_ = now;
}

long PresentPolicy::blinkEdge(double now) const {
  return halfBlink_ > 0 ? static_cast<long>(std::floor(sinceStart(now) / halfBlink_)) : 0;
}

double PresentPolicy::secondsUntilDue(double now) const {
  // Every wait below is a duration (since the last present, since the
  // change, since the start) against how long it must last: never a
  // difference of two far-off clock readings, which would round differently
  // as the clock grows.
  // The first picture goes out at once: a blank screen says less than any.
  if (lastPresent_ < 0) return 0;
  const double gap = invalid_ ? 0 : std::max(0.0, refresh_ - (now - lastPresent_));
  if (changing()) return std::max(gap, LONGEST_WAIT - (now - waitingSince_));
  if (invalid_ || seen_ != shown_) return gap;
  if (!blinks_) return NEVER;
  if (blinkEdge(now) != shownEdge_) return gap;
  const double toEdge = halfBlink_ * static_cast<double>(shownEdge_ + 1) - sinceStart(now);
  return std::max(std::max(toEdge, 0.0) + EDGE_MARGIN, gap);
}

// While the last pass changed the screen the game is still on its way to a
// state at rest, shown or not (a screen that never rested is shown as it
// is): it gets its next pass soon, or it could wait for a key with a move
// half drawn.
double PresentPolicy::waitLimit(double now) const {
  const double due = secondsUntilDue(now);
  return settled_ ? due : std::min(NEXT_PASS, due);
}

void PresentPolicy::presented(double now) {
  shown_ = seen_;
  shownEdge_ = blinkEdge(now);
  lastPresent_ = now;
  waitingSince_ = -1;
  invalid_ = false;
}

int waitMilliseconds(double seconds) {
  if (!(seconds < static_cast<double>(INT_MAX) / 1000)) return -1;
  return static_cast<int>(std::ceil(std::max(seconds, 0.0) * 1000));
}

int pollMilliseconds(double seconds) {
  const int ms = waitMilliseconds(seconds);
  return ms < 0 ? -1 : std::max(ms, 1);
}

}  // namespace sq
