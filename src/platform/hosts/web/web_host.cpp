#include "platform/hosts/web/web_host.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "platform/audio/square_wave.h"
#include "platform/console/cp437.h"
#include "platform/console/clock.h"
#include "platform/console/key_buffer.h"
#include "platform/present/palette.h"
#include "platform/console/screen.h"
#include "platform/console/sound_queue.h"
#include "platform/hosts/web/web_keys.h"
#include "platform/hosts/web/web_page.h"

namespace sq {

namespace {

// The shortest gap between two pictures: the display's refresh. More often
// the browser would paint pictures the player never sees.
constexpr double REFRESH_SECONDS = 1.0 / 60;
// How far ahead of the clock the sound is rendered, and how often the page
// is woken to render more while something sounds. The main thread renders
// it, so the lead covers a busy moment of the page (its start, a reflow)
// without a gap in the tone, at the cost of starting a tone that much later.
constexpr double SOUND_LEAD = 0.06;
constexpr double SOUND_SLICE = 0.02;
// In the program's first seconds the rest of the page is still starting
// (its first pictures, layout, its other scripts) and on a busy machine the
// main thread is away for longer than SOUND_LEAD between two renders
// (measured: 65 ms, with every core busy), which the title's jingle heard
// as a gap in its first tone. The lead is deeper then. A tone after a
// silence starts no later for it (the whole lead is rendered at once); once
// the start is over renders pause until the clock has caught up with the
// shallower lead, so the sound goes on without a break. It stays under what
// the audio player keeps waiting (audio-worklet.js) with a slice to spare.
constexpr double STARTING_LEAD = 0.15;
constexpr double STARTING_SECONDS = 1.5;
// Render at most this much at once: a page that was asleep (a hidden tab)
// plays the queue on without a burst of stale sound.
constexpr double LONGEST_SOUND_STEP = 0.5;
// The audio rate when the page has no audio output; the queue is timed the same.
constexpr int SILENT_RATE = 48000;

std::uint32_t rgbaWord(int colour) {
  // ImageData bytes R, G, B, A in memory order: a little-endian word 0xAABBGGRR.
  const Rgb& c = VGA_PALETTE[colour & 15];
  return 0xFF000000u | (std::uint32_t{c.b} << 16) | (std::uint32_t{c.g} << 8) | c.r;
}

}  // namespace

WebHost::WebHost()
    : started_(sq_page_now()),
      policy_(REFRESH_SECONDS, BLINK_PERIOD, started_),
      rgba_(Screen::WIDTH * Screen::HEIGHT) {}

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

double WebHost::steadySeconds() { return sq_page_now(); }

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
  const double now = sq_page_now();
  if (screen_->version() != blinkCheckedVersion_) {
    blinkCheckedVersion_ = screen_->version();
    blinks_ = dependsOnBlink(*screen_);
  }
  policy_.pass(screen_->version(), blinks_, now);
  takeKeys();
  playSound(now);
  presentIfDue(now);
}

void WebHost::idle(double seconds) {
  if (!screen_) return;
  // Input that has arrived ends the wait; keys already in the buffer do not
  // (the melody's wait leaves them there).
  if (takeKeys() > 0 || keys_->quitRequested()) return;
  const bool soundBusy = !sound_->idle();
  double now = sq_page_now();
  const Countdown waiting(std::max(seconds, 0.0), now);
  for (double left = waiting.left(now); left > 0; left = waiting.left(now)) {
    if (sleep(left) || (soundBusy && sound_->idle())) return;
    now = sq_page_now();
  }
}

// The console looks again after this whatever happens, so the wait lasts
// until the next thing that can matter, the allowance aside.
void WebHost::awaitEvent(double) {
  if (!screen_) return;
  if (takeKeys() > 0 || keys_->quitRequested()) return;
  // The browser shows the canvas only once it has the thread back, and a
  // pass of the game can leave a passing state (a move erases the person
  // before the next pass draws it again): while a change waits for the
  // game's next pass, that pass runs at once, without giving the thread up.
  if (policy_.waitLimit(sq_page_now()) <= PresentPolicy::NEXT_PASS) return;
  sleep(PresentPolicy::NEVER);
}

bool WebHost::sleep(double limit) {
  double now = sq_page_now();
  double wait = std::min(limit, policy_.waitLimit(now));
  if (!sound_->idle() || bellLeft_ > 0) wait = std::min(wait, SOUND_SLICE);
  // The page takes a negative wait as one that only a key or other input ends.
  sq_page_wait(wait == PresentPolicy::NEVER ? -1 : std::max(wait, 0.0));
  now = sq_page_now();
  const bool input = takeKeys() > 0 || keys_->quitRequested();
  playSound(now);
  presentIfDue(now);
  return input;
}

void WebHost::presentIfDue(double now) {
  if (policy_.due(now)) {
    present(now);
    mirrorText();
  }
  // The line editor shows its cursor while the game asks a question.
  const bool asking = screen_->inputCursor().visible;
  if (asking != asking_) {
    asking_ = asking;
    mirrorText();
    sq_page_asking(asking ? 1 : 0);
  }
}

// The page keeps the console's text as text too, for a screen reader: the
// characters of every row, as shown, handed over whenever they changed (a
// change of colour alone, or a blink, is none) or a question began or ended.
void WebHost::mirrorText() {
  const std::uint64_t version = screen_->version();
  const bool asking = screen_->inputCursor().visible;
  if (version == mirroredVersion_ && asking == mirroredAsking_) return;
  mirroredVersion_ = version;
  const bool graphics = screen_->mode() == GRAPHICS_640x480;
  std::string text;
  text.reserve(static_cast<std::size_t>(screen_->rows()) * (Screen::COLUMNS * 3 + 1));
  for (int row = 1; row <= screen_->rows(); ++row) {
    for (int column = 1; column <= Screen::COLUMNS; ++column) {
      const std::uint8_t code =
          graphics ? screen_->graphicsCell(row, column).code : screen_->textCell(row, column).code;
      appendUtf8(text, cp437ToUnicode(code));
    }
    text += '\n';
  }
  if (text == mirrored_ && asking == mirroredAsking_) return;
  mirrored_ = std::move(text);
  mirroredAsking_ = asking;
  sq_page_text(mirrored_.c_str(), graphics ? 1 : 0, asking ? screen_->inputCursor().row : 0);
}

void WebHost::present(double now) {
  const BlinkPhase phase = blinks_ ? blinkPhaseAt(now - started_) : BlinkPhase{};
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
  policy_.presented(now);
  ++presented_;
}

void WebHost::playSound(double now) {
  const bool quiet = sound_->idle() && bellLeft_ <= 0;
  // The sample the page's audio is playing now, and the one it is about to
  // reach, a little ahead.
  const auto playing = static_cast<std::int64_t>((now - soundStart_) * rate_);
  const double lead = now - soundStart_ < STARTING_SECONDS ? STARTING_LEAD : SOUND_LEAD;
  const auto target = static_cast<std::int64_t>((now - soundStart_ + lead) * rate_);
  // Until the page's audio player has loaded, the queue is held where it is
  // rather than rendered into nothing: the title's jingle then starts from
  // its first sample once the player is there. The waits are timed by the
  // clock, so holding the sound delays nothing else.
  if (quiet || !sq_page_audio_ready()) {
    wasQuiet_ = true;
    return;
  }
  if (wasQuiet_) {
    // A sound after a quiet spell starts now (or right after what still
    // plays), with the whole lead rendered at once: the page's audio never
    // gets a sliver of a tone and then runs dry until the next slice.
    wasQuiet_ = false;
    samplesPlayed_ = std::max(samplesPlayed_, playing);
  }
  if (target - samplesPlayed_ > LONGEST_SOUND_STEP * rate_) {
    // Too late to hear it: go on from here. The queue still plays on by the clock.
    sound_->advance(static_cast<double>(target - samplesPlayed_) / rate_);
    samplesPlayed_ = target;
    return;
  }
  const auto count = static_cast<int>(target - samplesPlayed_);
  if (count <= 0) return;
  samples_.assign(static_cast<std::size_t>(count), 0.0f);
  sound_->render(samples_.data(), count, rate_, SQUARE_WAVE_VOLUME);
  bellLeft_ = mixBell(samples_.data(), count, rate_, bellPhase_, bellLeft_);
  samplesPlayed_ = target;
  sq_page_audio(samples_.data(), count);
}

}  // namespace sq
