// Waiting for window events at next to no cost. The game polls for keys
// about once a millisecond; asking SDL each time reads the display
// connection several times over. On X11 this waits with poll(2) on the
// display connection and a wake-up pipe instead, and lets SDL pump only when
// something has arrived (or now and then, for its own housekeeping). Other
// video drivers use SDL_WaitEventTimeout.
#pragma once
#include <SDL_events.h>
#include <SDL_video.h>

namespace sq {

class SdlEventWait {
 public:
  SdlEventWait() = default;
  ~SdlEventWait();
  SdlEventWait(const SdlEventWait&) = delete;
  SdlEventWait& operator=(const SdlEventWait&) = delete;

  // Sets up for the window; `wakeEvent` is the user event wake() pushes.
  void open(SDL_Window* window, Uint32 wakeEvent);

  // Safe from any thread (the audio callback): ends a wait at once.
  void wake();
  // What a signal handler writes a byte to for the same effect, or -1 when
  // this video driver's waits cannot be woken so (they end by their time).
  int wakeFd() const { return display_ >= 0 ? pipe_[1] : -1; }

  // Brings new events into SDL's queue; cheap when none have arrived.
  // `now` is the monotonic time in seconds.
  void pump(double now);
  // The next pump must ask SDL: a call into the display connection may have
  // read events that poll(2) can no longer see.
  void pumpDue() { pumpDue_ = true; }

  // Waits up to `ms` milliseconds (-1: no limit) for an event or a wake(), then pumps.
  // True when wake() was called. An event SDL hands over while waiting is
  // stored in `event` and `got` is set; the rest are in SDL's queue.
  bool wait(int ms, double now, SDL_Event& event, bool& got);

 private:
  void drainWakes();

  Uint32 wakeEvent_ = 0;
  int display_ = -1;       // the X connection, or -1 to use SDL's own wait
  int pipe_[2] = {-1, -1};  // wake(): written by any thread, read here
  bool pumpDue_ = true;
  double lastPump_ = -1;
  double quietAt_ = -1;  // when a wait last ended with nothing arrived
};

}  // namespace sq
