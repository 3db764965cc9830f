// What every sound output of the console shares: the loudness of the square
// wave, the console bell, and how long an output waits in silence before it
// lets its device sleep. Standard C++ only, so the web page uses it too.
#pragma once
#include <algorithm>
#include <cmath>

namespace sq {

// The square wave's amplitude, of the full range 1.
inline constexpr float SQUARE_WAVE_VOLUME = 0.25f;
// The console bell (code 7, a refused key): a short beep over the queue.
inline constexpr int BELL_HZ = 800;
inline constexpr double BELL_SECONDS = 0.12;
// Seconds of nothing to play before an output lets its device sleep.
inline constexpr double QUIET_BEFORE_SLEEP = 0.5;

// Mixes up to `left` samples of the bell into `out` (frames samples at
// `rate`), at half the wave's loudness, going on from `phase` (0-1, kept
// between calls); returns the samples of the bell still to come.
inline int mixBell(float* out, int frames, int rate, double& phase, int left) {
  const double step = static_cast<double>(BELL_HZ) / rate;
  for (int i = 0; i < frames && left > 0; ++i, --left) {
    phase = std::fmod(phase + step, 1.0);
    out[i] = std::clamp(out[i] + (phase < 0.5 ? SQUARE_WAVE_VOLUME : -SQUARE_WAVE_VOLUME) / 2, -1.0f, 1.0f);
  }
  return left;
}

}  // namespace sq
