#include "platform/audio/sdl_audio.h"

#include <SDL.h>

#include <cmath>

#include "platform/console/clock.h"
#include "platform/console/sound_queue.h"

namespace sq {

namespace {
constexpr int WANTED_RATE = 48000;
// 10 ms per callback at 48 kHz: short enough that the end of a melody
// is noticed promptly, long enough not to underrun.
constexpr int BUFFER_FRAMES = 480;
constexpr float VOLUME = 0.25f;
constexpr int BELL_HZ = 800;
constexpr double BELL_SECONDS = 0.12;
constexpr double QUIET_BEFORE_SLEEP = 0.5;
}  // namespace

std::unique_ptr<SdlAudio> SdlAudio::open(SoundQueue& queue, std::function<void()> playedOut, std::string& error) {
  // The host that plays the sound takes the stop signals itself; SDL's own
  // handlers would turn them into a quit event nobody reads.
  SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
  if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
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
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
    return nullptr;
  }
  audio->rate_ = have.freq;
  queue.setOnIdle(std::move(playedOut));
  SDL_PauseAudioDevice(audio->device_, 0);
  return audio;
}

SdlAudio::~SdlAudio() {
  // Closing waits for a running callback, so the queue is left alone afterwards.
  SDL_CloseAudioDevice(device_);
  queue_.setOnIdle({});
  SDL_QuitSubSystem(SDL_INIT_AUDIO);
}

void SdlAudio::bell() {
  bellLeft_ = static_cast<int>(BELL_SECONDS * rate_);
  update();
}

void SdlAudio::update() {
  const bool quiet = queue_.idle() && bellLeft_.load() <= 0;
  if (!quiet) {
    quietSince_ = -1;
    if (paused_) {
      SDL_PauseAudioDevice(device_, 0);
      paused_ = false;
    }
    return;
  }
  const double now = monotonicSeconds();
  if (quietSince_ < 0) quietSince_ = now;
  // Long enough after the last sound that its fade has played out.
  if (!paused_ && now - quietSince_ > QUIET_BEFORE_SLEEP) {
    SDL_PauseAudioDevice(device_, 1);
    paused_ = true;
  }
}

void SdlAudio::callback(void* userdata, Uint8* stream, int bytes) {
  auto* self = static_cast<SdlAudio*>(userdata);
  auto* out = reinterpret_cast<float*>(stream);
  const int frames = bytes / static_cast<int>(sizeof(float));
  self->queue_.render(out, frames, self->rate_, VOLUME);
  int start = self->bellLeft_.load();
  if (start <= 0) return;
  int bell = start;
  const double step = static_cast<double>(BELL_HZ) / self->rate_;
  for (int i = 0; i < frames && bell > 0; ++i, --bell) {
    self->bellPhase_ = std::fmod(self->bellPhase_ + step, 1.0);
    out[i] = std::fmax(-1.0f, std::fmin(1.0f, out[i] + (self->bellPhase_ < 0.5 ? VOLUME : -VOLUME) / 2));
  }
  // A new bell rung meanwhile restarts the count; otherwise keep what is left.
  self->bellLeft_.compare_exchange_strong(start, bell);
}

}  // namespace sq
