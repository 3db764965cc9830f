#include "platform/hosts/web/web_host.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "platform/console/clock.h"
#include "platform/console/key_buffer.h"
#include "platform/present/palette.h"
#include "platform/console/screen.h"
#include "platform/console/sound_queue.h"
#include "platform/hosts/web/web_keys.h"
#include "platform/hosts/web/web_page.h"

namespace sq {

namespace {

// An empty key poll asks for a millisecond at most. With the screen as it
// was, the game's next pass would change nothing, so such a wait may last
// until the next thing that matters (a key, a blink edge, the sound), up to
// this long; a key still ends it at once.
constexpr double POLL_ALLOWANCE = 0.001;
constexpr double LONGEST_STRETCH = 0.25;
// A screen that changes on every pass is still shown this often.
constexpr double LONGEST_UNSHOWN = 0.05;
// How far ahead of the clock the sound is rendered, and how often the page
// is woken to render more while something sounds.
constexpr double SOUND_LEAD = 0.04;
constexpr double SOUND_SLICE = 0.02;
// Render at most this much at once: a page that was asleep (a hidden tab)
// plays the queue on without a burst of stale sound.
constexpr double LONGEST_SOUND_STEP = 0.5;
constexpr float VOLUME = 0.25f;
constexpr int BELL_HZ = 800;
constexpr double BELL_SECONDS = 0.12;
// How long past a blink edge the wait ends, so the new phase is in force.
constexpr double EDGE_MARGIN = 0.001;
// The audio rate when the page has no audio output; the queue is timed the same.
constexpr int SILENT_RATE = 48000;

std::uint32_t rgbaWord(int colour) {
  // ImageData bytes R, G, B, A in memory order: a little-endian word 0xAABBGGRR.
  const Rgb& c = VGA_PALETTE[colour & 15];
  return 0xFF000000u | (std::uint32_t{c.b} << 16) | (std::uint32_t{c.g} << 8) | c.r;
}

}  // namespace

WebHost::WebHost(bool inputFromPage)
    : inputFromPage_(inputFromPage), started_(sq_page_now()), rgba_(Screen::WIDTH * Screen::HEIGHT) {
  lastYield_ = started_;
}

void WebHost::attach(Screen& screen, KeyBuffer& keys, SoundQueue& sound) {
  screen_ = &screen;
  keys_ = &keys;
  sound_ = &sound;
  rate_ = sq_page_audio_rate();
  if (rate_ <= 0) rate_ = SILENT_RATE;
  soundStart_ = sq_page_now();
}

void WebHost::detach() {
  screen_ = nullptr;
  keys_ = nullptr;
  sound_ = nullptr;
}

double WebHost::timeOfDay() {
  // Whole ticks since midnight, as the PC's timer counts them.
  return std::floor(sq_page_time_of_day() * TICKS_PER_SECOND) / TICKS_PER_SECOND;
}

void WebHost::bell() { bellLeft_ = static_cast<int>(BELL_SECONDS * rate_); }

int WebHost::takeKeys() {
  char key[64], code[64];
  int taken = 0;
  for (int mods; (mods = sq_page_next_key(key, sizeof key, code, sizeof code)) >= 0; ++taken) {
    const WebModifiers m{(mods & SQ_MOD_SHIFT) != 0,     (mods & SQ_MOD_CTRL) != 0,
                         (mods & SQ_MOD_ALT) != 0,       (mods & SQ_MOD_ALT_GRAPH) != 0,
                         (mods & SQ_MOD_CAPS_LOCK) != 0, (mods & SQ_MOD_NUM_LOCK) != 0};
    if (taken == 0 && arrowsOption_) *arrowsOption_ = sq_page_option("arrows") != 0;
    const WebKey k = webKey(key, code, m);
    if (k.kind == WebKey::brk) keys_->requestBreak();
    if (k.kind == WebKey::pcKey) keys_->push(k.text);
  }
  return taken;
}

void WebHost::pump() {
  if (!screen_) return;
  takeKeys();
  playSound(sq_page_now());
}

void WebHost::idle(double seconds) {
  if (!screen_) return;
  // Input that has arrived ends the wait; keys already in the buffer do not
  // (the melody's wait leaves them there).
  if (takeKeys() > 0 || keys_->quitRequested()) return;
  double now = sq_page_now();
  // The browser shows the canvas only once the page has the thread back, so
  // the picture the player sees is the one at the moment of waiting. A pass
  // of the game can leave a passing state (a move erases the person before
  // the next pass draws it again): a wait that finds the screen changed
  // since the last wait lets the game run one more pass first.
  const std::uint64_t version = screen_->version();
  if (version != versionAtIdle_ && now - lastYield_ < LONGEST_UNSHOWN) {
    versionAtIdle_ = version;
    return;
  }
  versionAtIdle_ = version;
  present(now);

  double wait = seconds <= POLL_ALLOWANCE && inputFromPage_ ? LONGEST_STRETCH : seconds;
  if (!sound_->idle() || bellLeft_ > 0) wait = std::min(wait, SOUND_SLICE);
  if (blinks_) wait = std::min(wait, nextBlinkEdge(now) - now);
  sq_page_wait(std::max(wait, 0.0));
  now = sq_page_now();
  lastYield_ = now;
  takeKeys();
  playSound(now);
}

double WebHost::nextBlinkEdge(double now) const {
  const double half = BLINK_PERIOD / 2;
  const double t = now - started_;
  return now + half - std::fmod(t, half) + EDGE_MARGIN;
}

void WebHost::present(double now) {
  const bool changed = screen_->version() != presentedVersion_;
  if (changed) blinks_ = dependsOnBlink(*screen_);
  const BlinkPhase phase = blinks_ ? blinkPhaseAt(now - started_) : BlinkPhase{};
  if (!changed && phase == presentedPhase_ && presented_ > 0) return;
  paintFrame(*screen_, phase, frame_);
  // Only the rows that differ from the picture shown travel to the canvas (a
  // blink or a move is a row of cells): the band from the first to the last.
  const int width = frame_.width, height = frame_.height;
  int first = 0, last = height - 1;
  if (presented_ > 0 && shown_.width == width && shown_.height == height) {
    auto differs = [&](int y) {
      return std::memcmp(&frame_.pixels[y * width], &shown_.pixels[y * width], static_cast<std::size_t>(width)) != 0;
    };
    while (first < height && !differs(first)) ++first;
    while (last >= first && !differs(last)) --last;
  }
  const int rows = last - first + 1;  // 0 when the pixels are as shown
  for (int i = first * width; i < (last + 1) * width; ++i) rgba_[i] = rgbaWord(frame_.pixels[i]);
  std::memcpy(&shown_.pixels[first * width], &frame_.pixels[first * width], static_cast<std::size_t>(rows * width));
  shown_.width = width;
  shown_.height = height;
  sq_page_show(rgba_.data() + first * width, width, height, first, rows);
  presentedVersion_ = screen_->version();
  presentedPhase_ = phase;
  ++presented_;
}

void WebHost::playSound(double now) {
  const bool quiet = sound_->idle() && bellLeft_ <= 0;
  // The sample the page's audio is about to reach, a little ahead.
  const auto target = static_cast<std::int64_t>((now - soundStart_ + SOUND_LEAD) * rate_);
  if (quiet || target - samplesPlayed_ > LONGEST_SOUND_STEP * rate_) {
    // Nothing to render, or too late to hear it: go on from here. The queue
    // still plays on by the clock.
    if (!quiet) sound_->advance(static_cast<double>(target - samplesPlayed_) / rate_);
    samplesPlayed_ = target;
    return;
  }
  const auto count = static_cast<int>(target - samplesPlayed_);
  if (count <= 0) return;
  samples_.assign(static_cast<std::size_t>(count), 0.0f);
  sound_->render(samples_.data(), count, rate_, VOLUME);
  const double step = static_cast<double>(BELL_HZ) / rate_;
  for (int i = 0; i < count && bellLeft_ > 0; ++i, --bellLeft_) {
    bellPhase_ = std::fmod(bellPhase_ + step, 1.0);
    samples_[i] = std::clamp(samples_[i] + (bellPhase_ < 0.5 ? VOLUME : -VOLUME) / 2, -1.0f, 1.0f);
  }
  samplesPlayed_ = target;
  sq_page_audio(samples_.data(), count);
}

}  // namespace sq
