#include "hall/hall_rate.h"

#include <algorithm>
#include <cmath>

namespace sq::hall {

std::size_t RateLimit::sweeps() {
  std::lock_guard lock(mutex_);
  return sweeps_;
}

int RateLimit::take(const std::string& address, Clock::time_point now) {
  if (perSecond_ <= 0) return 0;
  std::lock_guard lock(mutex_);
  // Many addresses: the full buckets (clients quiet long enough) are
  // forgotten, which changes nothing for them, so the table stays small.
  // The next sweep waits until the table has doubled from what this one
  // kept: with many addresses all still active, sweeping on every request
  // would walk the whole table each time.
  if (buckets_.size() > sweepAt_) {
    for (auto it = buckets_.begin(); it != buckets_.end();) {
      const double seconds = std::chrono::duration<double>(now - it->second.at).count();
      if (it->second.tokens + seconds * perSecond_ >= burst_) it = buckets_.erase(it);
      else ++it;
    }
    sweepAt_ = std::max(SWEEP_FROM, 2 * buckets_.size());
    ++sweeps_;
  }
  auto [it, fresh] = buckets_.try_emplace(address, Bucket{burst_, now});
  Bucket& b = it->second;
  if (!fresh) {
    const double seconds = std::chrono::duration<double>(now - b.at).count();
    b.tokens = std::min(burst_, b.tokens + std::max(0.0, seconds) * perSecond_);
    b.at = now;
  }
  if (b.tokens >= 1) {
    b.tokens -= 1;
    return 0;
  }
  return std::max(1, static_cast<int>(std::ceil((1 - b.tokens) / perSecond_)));
}

}  // namespace sq::hall
