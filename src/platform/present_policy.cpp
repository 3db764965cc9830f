#include "platform/present_policy.h"

#include <algorithm>
#include <cmath>

namespace sq {

namespace {
// How far past a blink edge its present falls due, so that the phase the
// host reads from its clock then is the new one whatever the rounding.
constexpr double EDGE_MARGIN = 0.001;
}  // namespace

PresentPolicy::PresentPolicy(double refreshSeconds, double blinkPeriod, double start)
    : refresh_(refreshSeconds), halfBlink_(blinkPeriod / 2), start_(start) {}

void PresentPolicy::see(std::uint64_t version, bool blinks, double now) {
  blinks_ = blinks && halfBlink_ > 0;
  if (version == seen_) return;
  seen_ = version;
  changedAt_ = now;
  if (waitingSince_ < 0) waitingSince_ = now;
}

long PresentPolicy::blinkEdge(double now) const {
  return halfBlink_ > 0 ? static_cast<long>(std::floor(sinceStart(now) / halfBlink_)) : 0;
}

double PresentPolicy::secondsUntilDue(double now) const {
  if (invalid_) return 0;
  // Every wait below is a duration: how long since something, against how
  // long it must last. None is a difference of two far-off clock readings.
  const double gap = lastPresent_ < 0 ? 0 : std::max(0.0, refresh_ - (now - lastPresent_));
  if (seen_ != shown_) {
    const double settle = SETTLE_SECONDS - (now - changedAt_);
    const double longest = LONGEST_WAIT - (now - waitingSince_);
    return std::max({0.0, std::min(settle, longest), gap});
  }
  if (!blinks_) return NEVER;
  if (blinkEdge(now) != shownEdge_) return gap;
  const double toEdge = halfBlink_ * static_cast<double>(shownEdge_ + 1) - sinceStart(now);
  return std::max(std::max(toEdge, 0.0) + EDGE_MARGIN, gap);
}

void PresentPolicy::presented(double now) {
  shown_ = seen_;
  shownEdge_ = blinkEdge(now);
  lastPresent_ = now;
  waitingSince_ = -1;
  invalid_ = false;
}

}  // namespace sq
