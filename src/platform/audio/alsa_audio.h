// The sound queue played through an ALSA audio device as a square wave, on
// a thread of its own. The terminal's sound: ALSA's library alone, so a game
// in a terminal does not carry the window's libraries.
#pragma once
#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

typedef struct _snd_pcm snd_pcm_t;

namespace sq {

class SoundQueue;

class AlsaAudio {
 public:
  // Opens the default playback device (the one ALSA's configuration names)
  // and starts playing `queue`. `playedOut` is called on the audio thread
  // the moment the queue has played out (it must be safe to call from
  // there, e.g. a pipe write). Returns null, with `error` set, when there is
  // no device to open; the caller then plays the queue by the clock instead.
  static std::unique_ptr<AlsaAudio> open(SoundQueue& queue, std::function<void()> playedOut, std::string& error);
  ~AlsaAudio();
  AlsaAudio(const AlsaAudio&) = delete;
  AlsaAudio& operator=(const AlsaAudio&) = delete;

  // Sounds a short beep over whatever the queue plays; never waits.
  void bell();

  // Called by the host as it pumps, after the queue may have been given
  // something: the audio thread sleeps after a moment with nothing to play,
  // so a quiet game costs it nothing, and this wakes it.
  void update();

 private:
  AlsaAudio(SoundQueue& queue, snd_pcm_t* pcm, int rate, bool pacedByClock)
      : queue_(queue), pcm_(pcm), rate_(rate), pacedByClock_(pacedByClock) {}
  void run();
  // Fills `out` with the queue's next `frames` and the bell over them.
  void render(float* out, int frames);
  // Writes `frames` to the device, recovering from an underrun or a
  // suspend; false when the device is gone.
  bool write(const float* out, int frames);
  // True when there is something to play, or the device is closing.
  bool wanted() const;

  SoundQueue& queue_;
  snd_pcm_t* pcm_;
  const int rate_;
  // A device that takes samples as fast as they come (ALSA's null device,
  // or a file over it, as the tests record to) is held to the clock here,
  // so the queue plays in real time as on a sound card.
  const bool pacedByClock_;
  std::atomic<int> bellLeft_{0};  // samples of the bell still to sound
  std::mutex sleepLock_;
  std::condition_variable wake_;
  std::atomic<bool> sleeping_{false};
  std::atomic<bool> closing_{false};
  std::thread thread_;
  double bellPhase_ = 0;  // audio thread only
};

}  // namespace sq
