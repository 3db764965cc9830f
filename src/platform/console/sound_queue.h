// The sound queue: tones and silences played one after another in the
// background while the program goes on. The game thread adds and waits; one
// consumer plays: the audio device's callback, or a timer when there is none.
#pragma once
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>

namespace sq {

struct Tone {
  int frequency;   // Hz; 0 is a silence
  double seconds;  // how long it lasts
};

class SoundQueue {
 public:
  // Notes the queue holds before playMelody and playTone wait for room.
  static constexpr std::size_t CAPACITY = 32;

  void push(const Tone& tone);
  // Stops the tone that sounds and forgets everything queued.
  void clear();
  bool full() const;
  // True when nothing sounds and nothing is queued.
  bool idle() const;
  // Seconds until the queue has played out.
  double remainingSeconds() const;
  // Seconds until the tone that sounds ends (and the queue has room again); 0 when idle.
  double toneSecondsLeft() const;

  // Timer consumer: plays the queue on for the given seconds. Each tone that
  // starts is reported to `started` with the seconds into this call at which
  // it began (headless captures use it).
  void advance(double seconds, const std::function<void(const Tone&, double)>& started = {});

  // Audio consumer: fills `frames` mono samples at `rate` Hz with the square
  // wave of the queue, durations counted in samples, edges ramped so tones
  // start and stop without a click. Unused samples are silence.
  void render(float* out, int frames, int rate, float volume);

  // Called on the consumer's thread when the queue has just played out.
  void setOnIdle(std::function<void()> f);

 private:
  void popFront();  // lock held

  mutable std::mutex m_;
  std::deque<Tone> q_;
  double playedOfFront_ = 0;  // seconds of q_.front() already played
  bool frontStarted_ = false;  // the front tone has begun to sound
  double phase_ = 0;          // square-wave phase, 0..1
  float level_ = 0;           // the ramped output level, for click-free edges
  std::function<void()> onIdle_;
};

}  // namespace sq
