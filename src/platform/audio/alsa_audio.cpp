#include "platform/audio/alsa_audio.h"

#include <alsa/asoundlib.h>

#include <chrono>
#include <cmath>
#include <vector>

#include "platform/console/clock.h"
#include "platform/audio/quiet_stderr.h"
#include "platform/audio/square_wave.h"
#include "platform/console/sound_queue.h"

namespace sq {

namespace {
constexpr unsigned WANTED_RATE = 48000;
// 10 ms a write at 48 kHz: short enough that the end of a melody is noticed
// promptly; the device holds four of them, enough not to underrun.
constexpr int PERIOD_FRAMES = 480;
constexpr unsigned LATENCY_MICROSECONDS = 40000;
}  // namespace

std::unique_ptr<AlsaAudio> AlsaAudio::open(SoundQueue& queue, std::function<void()> playedOut, std::string& error) {
  snd_pcm_t* pcm = nullptr;
  int status;
  {
    const QuietStderr quiet;
    status = snd_pcm_open(&pcm, "default", SND_PCM_STREAM_PLAYBACK, 0);
  }
  if (status < 0) {
    error = snd_strerror(status);
    return nullptr;
  }
  // Mono floats at 48 kHz, converted by ALSA to what the device takes.
  status = snd_pcm_set_params(pcm, SND_PCM_FORMAT_FLOAT, SND_PCM_ACCESS_RW_INTERLEAVED, 1, WANTED_RATE, 1,
                              LATENCY_MICROSECONDS);
  if (status < 0) {
    error = snd_strerror(status);
    snd_pcm_close(pcm);
    return nullptr;
  }
  const snd_pcm_type_t type = snd_pcm_type(pcm);
  const bool pacedByClock = type == SND_PCM_TYPE_NULL || type == SND_PCM_TYPE_FILE;
  std::unique_ptr<AlsaAudio> audio(new AlsaAudio(queue, pcm, static_cast<int>(WANTED_RATE), pacedByClock));
  queue.setOnIdle(std::move(playedOut));
  audio->thread_ = std::thread([self = audio.get()] { self->run(); });
  return audio;
}

AlsaAudio::~AlsaAudio() {
  {
    std::lock_guard lock(sleepLock_);
    closing_ = true;
  }
  wake_.notify_all();
  thread_.join();  // the queue is left alone from here on
  queue_.setOnIdle({});
  snd_pcm_drop(pcm_);
  snd_pcm_close(pcm_);
}

void AlsaAudio::bell() {
  bellLeft_ = static_cast<int>(BELL_SECONDS * rate_);
  update();
}

bool AlsaAudio::wanted() const { return closing_ || bellLeft_.load() > 0 || !queue_.idle(); }

void AlsaAudio::update() {
  if (!sleeping_ || !wanted()) return;
  // Taken so the wake cannot fall between the thread's test and its sleep.
  std::lock_guard lock(sleepLock_);
  wake_.notify_all();
}

void AlsaAudio::run() {
  std::vector<float> buffer(PERIOD_FRAMES);
  int quietFrames = 0;
  double started = monotonicSeconds();  // for a device held to the clock
  long long written = 0;
  // A device lost midway (unplugged, say) is played on by the clock, so the
  // game's melodies still take their time and end.
  bool byClock = pacedByClock_;
  bool lost = false;
  while (!closing_) {
    if (wanted()) {
      quietFrames = 0;
    } else if ((quietFrames += PERIOD_FRAMES) > QUIET_BEFORE_SLEEP * rate_) {
      // Long enough after the last sound that its fade has played out: the
      // device stops and the thread sleeps until the game thread has
      // something for it.
      if (!lost) snd_pcm_drop(pcm_);
      {
        std::unique_lock lock(sleepLock_);
        sleeping_ = true;
        wake_.wait(lock, [this] { return wanted(); });
        sleeping_ = false;
      }
      if (closing_) return;
      if (!lost) snd_pcm_prepare(pcm_);
      quietFrames = 0;
      started = monotonicSeconds();
      written = 0;
    }
    render(buffer.data(), PERIOD_FRAMES);
    if (!lost && !write(buffer.data(), PERIOD_FRAMES)) {
      lost = byClock = true;
      started = monotonicSeconds();
      written = 0;
    }
    if (byClock) {
      // Keeps as far ahead of the clock as a device's buffer would.
      written += PERIOD_FRAMES;
      const double ahead = static_cast<double>(written) / rate_ - (monotonicSeconds() - started);
      const double allowed = LATENCY_MICROSECONDS / 1e6;
      if (ahead > allowed) std::this_thread::sleep_for(std::chrono::duration<double>(ahead - allowed));
    }
  }
}

void AlsaAudio::render(float* out, int frames) {
  queue_.render(out, frames, rate_, SQUARE_WAVE_VOLUME);
  int start = bellLeft_.load();
  if (start <= 0) return;
  const int bell = mixBell(out, frames, rate_, bellPhase_, start);
  // A new bell rung meanwhile restarts the count; otherwise keep what is left.
  bellLeft_.compare_exchange_strong(start, bell);
}

bool AlsaAudio::write(const float* out, int frames) {
  while (frames > 0) {
    snd_pcm_sframes_t n = snd_pcm_writei(pcm_, out, static_cast<snd_pcm_uframes_t>(frames));
    if (n < 0) n = snd_pcm_recover(pcm_, static_cast<int>(n), 1);  // an underrun, or a suspend
    if (n < 0) return false;
    out += n;
    frames -= static_cast<int>(n);
  }
  return true;
}

}  // namespace sq
