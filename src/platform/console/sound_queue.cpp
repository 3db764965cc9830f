#include "platform/console/sound_queue.h"

#include <cmath>

namespace sq {

void SoundQueue::push(const Tone& tone) {
  std::lock_guard lock(m_);
  if (tone.seconds <= 0) return;
  q_.push_back(tone);
}

void SoundQueue::clear() {
  std::lock_guard lock(m_);
  q_.clear();
  playedOfFront_ = 0;
  frontStarted_ = false;
}

bool SoundQueue::full() const {
  std::lock_guard lock(m_);
  return q_.size() >= CAPACITY;
}

bool SoundQueue::idle() const {
  std::lock_guard lock(m_);
  return q_.empty();
}

double SoundQueue::remainingSeconds() const {
  std::lock_guard lock(m_);
  double total = -playedOfFront_;
  for (const Tone& t : q_) total += t.seconds;
  return q_.empty() ? 0 : total;
}

double SoundQueue::toneSecondsLeft() const {
  std::lock_guard lock(m_);
  return q_.empty() ? 0 : q_.front().seconds - playedOfFront_;
}

void SoundQueue::setOnIdle(std::function<void()> f) {
  std::lock_guard lock(m_);
  onIdle_ = std::move(f);
}

void SoundQueue::popFront() {
  q_.pop_front();
  playedOfFront_ = 0;
  frontStarted_ = false;
}

void SoundQueue::advance(double seconds, const std::function<void(const Tone&, double)>& started) {
  std::function<void()> notify;
  {
    std::lock_guard lock(m_);
    if (q_.empty()) return;
    double at = 0;
    while (!q_.empty()) {
      if (!frontStarted_ && started) started(q_.front(), at);
      frontStarted_ = true;
      const double left = q_.front().seconds - playedOfFront_;
      // A nanosecond's slack, so that waiting out the remaining time (which
      // sums in floating point) always ends the tone.
      if (seconds - at + 1e-9 < left) {
        playedOfFront_ += seconds - at;
        break;
      }
      at += left;
      popFront();
    }
    if (q_.empty()) notify = onIdle_;
  }
  if (notify) notify();
}

void SoundQueue::render(float* out, int frames, int rate, float volume) {
  // A level change of at most this much per sample (about 1 ms from silence
  // to full) keeps the start and end of each tone from clicking.
  const float ramp = 1000.0f / static_cast<float>(rate);
  std::function<void()> notify;
  {
    std::lock_guard lock(m_);
    const bool wasBusy = !q_.empty();
    const double step = 1.0 / rate;
    for (int i = 0; i < frames; ++i) {
      float target = 0;
      if (!q_.empty()) {
        const Tone& t = q_.front();
        frontStarted_ = true;
        if (t.frequency > 0) {
          phase_ += t.frequency * step;
          phase_ -= std::floor(phase_);
          target = phase_ < 0.5 ? 1.0f : -1.0f;
        }
        playedOfFront_ += step;
        // Durations are counted in whole samples: a tone ends on the sample
        // where its time is used up.
        if (playedOfFront_ + step / 2 >= t.seconds) popFront();
      }
      const bool sounding = target != 0;
      const float envelopeTarget = sounding ? 1.0f : 0.0f;
      level_ += std::fmax(-ramp, std::fmin(ramp, envelopeTarget - level_));
      out[i] = volume * level_ * (sounding ? target : (phase_ < 0.5 ? 1.0f : -1.0f));
    }
    if (wasBusy && q_.empty()) notify = onIdle_;
  }
  if (notify) notify();
}

}  // namespace sq
