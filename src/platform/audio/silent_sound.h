// Plays the sound queue in silence, with the timing it would have: for hosts
// without an audio device, so that the melody still takes its time.
#pragma once
#include "platform/console/clock.h"
#include "platform/console/sound_queue.h"

namespace sq {

class SilentSound {
 public:
  // Plays the queue on by the time that has passed since the last call.
  void tick(SoundQueue& queue) {
    const double now = monotonicSeconds();
    if (last_ > 0) queue.advance(now - last_);
    last_ = now;
  }

 private:
  double last_ = 0;
};

}  // namespace sq
