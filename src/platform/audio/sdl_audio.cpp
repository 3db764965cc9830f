#include "platform/audio/sdl_audio.h"

#include <SDL.h>

#include <cmath>

#include "platform/audio/quiet_stderr.h"
#include "platform/audio/square_wave.h"
#include "platform/console/sound_queue.h"

namespace sq {

namespace {
constexpr int WANTED_RATE = 48000;
// 10 ms per callback at 48 kHz: short enough that the end of a melody
// is noticed promptly, long enough not to underrun.
constexpr int BUFFER_FRAMES = 480;
}  // namespace

std::unique_ptr<SdlAudio> SdlAudio::open(SoundQueue& queue, std::function<void()> playedOut, std::string& error) {
  // The audio driver alone (the one SDL_AUDIODRIVER names, or the first that
  // works), not SDL's audio subsystem, which would bring up its event
  // subsystem too: a terminal has no use for it, and its code alone is a
  // third of a megabyte of resident memory.
  const QuietStderr quiet;
  if (SDL_AudioInit(nullptr) != 0) {
    error = SDL_GetError();
    return nullptr;
  }
  std::unique_ptr<SdlAudio> audio(new SdlAudio(queue));
  SDL_AudioSpec want{};
  want.freq = WANTED_RATE;
  want.format = AUDIO_F32SYS;
  want.channels = 1;
  want.samples = BUFFER_FRAMES;
  want.callback = &SdlAudio::callback;
  want.userdata = audio.get();
  SDL_AudioSpec have{};
  // Any rate the device prefers is fine: durations are counted in its samples.
  // Format and channels are converted by SDL, so the callback always gets
  // mono floats.
  audio->device_ = SDL_OpenAudioDevice(nullptr, 0, &want, &have, SDL_AUDIO_ALLOW_FREQUENCY_CHANGE);
  if (audio->device_ == 0) {
    error = SDL_GetError();
    SDL_AudioQuit();
    return nullptr;
  }
  audio->rate_ = have.freq;
  queue.setOnIdle(std::move(playedOut));
  SDL_PauseAudioDevice(audio->device_, 0);  // from here on the device is never paused: its thread sleeps instead
  return audio;
}

SdlAudio::~SdlAudio() {
  // A callback asleep holds the device's lock, which closing takes: it is
  // woken first, and does not sleep again.
  {
    std::lock_guard lock(sleepLock_);
    closing_ = true;
  }
  wake_.notify_all();
  // Closing waits for a running callback, so the queue is left alone afterwards.
  SDL_CloseAudioDevice(device_);
  queue_.setOnIdle({});
  SDL_AudioQuit();
}

void SdlAudio::bell() {
  bellLeft_ = static_cast<int>(BELL_SECONDS * rate_);
  update();
}

bool SdlAudio::wanted() const { return closing_ || bellLeft_.load() > 0 || !queue_.idle(); }

void SdlAudio::update() {
  if (!sleeping_ || !wanted()) return;
  // Taken so the wake cannot fall between the callback's test and its sleep.
  std::lock_guard lock(sleepLock_);
  wake_.notify_all();
}

void SdlAudio::callback(void* userdata, Uint8* stream, int bytes) {
  auto* self = static_cast<SdlAudio*>(userdata);
  auto* out = reinterpret_cast<float*>(stream);
  const int frames = bytes / static_cast<int>(sizeof(float));
  if (self->wanted()) {
    self->quietFrames_ = 0;
  } else if ((self->quietFrames_ += frames) > QUIET_BEFORE_SLEEP * self->rate_) {
    // Long enough after the last sound that its fade has played out: the
    // thread sleeps until the game thread has something for it. The device
    // plays nothing meanwhile, and takes up again with the next buffer.
    std::unique_lock lock(self->sleepLock_);
    self->sleeping_ = true;
    self->wake_.wait(lock, [self] { return self->wanted(); });
    self->sleeping_ = false;
    self->quietFrames_ = 0;
  }
  self->queue_.render(out, frames, self->rate_, SQUARE_WAVE_VOLUME);
  int start = self->bellLeft_.load();
  if (start <= 0) return;
  const int bell = mixBell(out, frames, self->rate_, self->bellPhase_, start);
  // A new bell rung meanwhile restarts the count; otherwise keep what is left.
  self->bellLeft_.compare_exchange_strong(start, bell);
}

}  // namespace sq
