// The sound queue played through an SDL audio device as a square wave. Uses
// SDL's audio subsystem alone, so a host without a window can use it too.
#pragma once
#include <SDL_audio.h>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <memory>
#include <string>

namespace sq {

class SoundQueue;

class SdlAudio {
 public:
  // Opens the default audio device and starts playing `queue`. `playedOut`
  // is called on the audio thread the moment the queue has played out (it
  // must be safe to call from there, e.g. SDL_PushEvent or a pipe write).
  // Returns null, with `error` set, when there is no device to open; the
  // caller then plays the queue by the clock instead.
  static std::unique_ptr<SdlAudio> open(SoundQueue& queue, std::function<void()> playedOut, std::string& error);
  ~SdlAudio();
  SdlAudio(const SdlAudio&) = delete;
  SdlAudio& operator=(const SdlAudio&) = delete;

  // Sounds a short beep over whatever the queue plays; never waits.
  void bell();

  // Called by the host as it pumps, after the queue may have been given
  // something: the audio thread sleeps after a moment with nothing to play,
  // so a quiet game costs it nothing, and this wakes it.
  void update();

 private:
  explicit SdlAudio(SoundQueue& queue) : queue_(queue) {}
  static void callback(void* self, Uint8* stream, int bytes);

  // True when there is something to play, or the device is closing.
  bool wanted() const;

  SoundQueue& queue_;
  SDL_AudioDeviceID device_ = 0;
  int rate_ = 0;
  std::atomic<int> bellLeft_{0};  // samples of the bell still to sound
  // The audio thread sleeps on `wake_` in the callback while there is
  // nothing to play: a paused SDL device still runs its thread every buffer.
  std::mutex sleepLock_;
  std::condition_variable wake_;
  std::atomic<bool> sleeping_{false};
  std::atomic<bool> closing_{false};
  int quietFrames_ = 0;    // audio thread only: frames played with nothing to play
  double bellPhase_ = 0;   // audio thread only
};

}  // namespace sq
