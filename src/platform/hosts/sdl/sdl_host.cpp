#include "platform/hosts/sdl/sdl_host.h"

#include <SDL.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <iostream>
#include <limits>
#include <vector>

#include "platform/console/clock.h"
#include "platform/console/failure.h"
#include "platform/console/key_buffer.h"
#include "platform/console/screen.h"
#include "platform/hosts/sdl/screenshot.h"
#include "platform/audio/sdl_audio.h"
#include "platform/hosts/stop_signals.h"
#include "platform/hosts/sdl/sdl_keys.h"
#include "platform/hosts/sdl/sdl_picture.h"
#include "platform/hosts/sdl/window_icon.h"
#include "platform/console/sound_queue.h"

namespace sq {

namespace {

constexpr const char* TITLE = "Shimmerquestling";
// The share of the desktop the default window may take.
constexpr double COMFORTABLE = 0.9;
// A wait bounded by the sounding tone lasts at least this long: the audio
// device counts the tone out in its own buffers, a little after the clock.
constexpr double SOUND_STEP = 0.001;

}  // namespace

SdlHost::SdlHost(const WindowSettings& settings)
    : settings_(settings), frame_(std::make_unique<Frame>()) {}

std::unique_ptr<SdlHost> SdlHost::open(const WindowSettings& settings) {
  std::unique_ptr<SdlHost> host(new SdlHost(settings));
  host->openWindow();
  return host;
}

void SdlHost::openWindow() {
  // The window's own surface, not a texture behind it: the picture is scaled
  // here, and only changed pixels travel to the display.
  SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
  // A stop signal is not the player closing the window: the host takes the
  // signals itself (stop_signals.h), so SDL must not make them a quit event.
  SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
  // The display libraries SDL tries in turn write their own complaints to
  // stderr (no Wayland runtime directory, say) before SDL settles on one or
  // on none; what went wrong is told once, by the caller, from SDL's error.
  const int savedErr = dup(STDERR_FILENO);
  const int devNull = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
  if (savedErr >= 0 && devNull >= 0) dup2(devNull, STDERR_FILENO);
  const int started = SDL_Init(SDL_INIT_VIDEO | SDL_INIT_EVENTS);
  if (savedErr >= 0) {
    dup2(savedErr, STDERR_FILENO);
    close(savedErr);
  }
  if (devNull >= 0) close(devNull);
  if (started != 0) throw HostStop{SDL_GetError()};
  // Without a display SDL falls back to drivers that show nothing; those
  // count as no window, unless asked for by name.
  const std::string driver = SDL_GetCurrentVideoDriver() ? SDL_GetCurrentVideoDriver() : "";
  const char* asked = SDL_getenv("SDL_VIDEODRIVER");
  if ((driver == "offscreen" || driver == "dummy") && !(asked && driver == asked))
    throw HostStop{"no display to show a window on"};
  started_ = monotonicSeconds();

  int scale = settings_.scale;
  SDL_DisplayMode mode{};
  if (SDL_GetCurrentDisplayMode(0, &mode) == 0 && mode.refresh_rate > 0) refreshSeconds_ = 1.0 / mode.refresh_rate;
  SDL_Rect usable{0, 0, Screen::WIDTH, Screen::HEIGHT};
  const bool desktopKnown = SDL_GetDisplayUsableBounds(0, &usable) == 0 && usable.w > 0 && usable.h > 0;
  // The largest whole scale the desktop holds; 0 when not even one screen fits.
  const int fits =
      desktopKnown ? std::min(usable.w / Screen::WIDTH, usable.h / Screen::HEIGHT) : std::numeric_limits<int>::max();
  if (scale <= 0) {
    scale = static_cast<int>(std::min(usable.w * COMFORTABLE / Screen::WIDTH, usable.h * COMFORTABLE / Screen::HEIGHT));
    scale = std::max(scale, 1);
  } else if (fits >= 1 && scale > fits) {
    // A scale asked for that the desktop cannot hold would put most of the
    // window off the screen: the largest whole scale that fits is taken.
    std::cerr << "shimmerquestling: --scale " << scale << " does not fit the desktop (" << usable.w << "x"
              << usable.h << "); using --scale " << fits << "\n";
    scale = fits;
  }
  int width = Screen::WIDTH * scale, height = Screen::HEIGHT * scale;
  int x = SDL_WINDOWPOS_CENTERED, y = SDL_WINDOWPOS_CENTERED;
  if (fits < 1) {
    // A desktop smaller than one screen: the window is the largest of the
    // screen's 4:3 shape that the desktop holds, the picture shrunk to fit
    // it as in any window that small, rather than one hanging off its edges.
    const double factor = std::min(double(usable.w) / Screen::WIDTH, double(usable.h) / Screen::HEIGHT);
    width = std::max(static_cast<int>(Screen::WIDTH * factor), 1);
    height = std::max(static_cast<int>(Screen::HEIGHT * factor), 1);
    x = usable.x + (usable.w - width) / 2;
    y = usable.y + (usable.h - height) / 2;
    if (settings_.scale > 0)
      std::cerr << "shimmerquestling: --scale " << settings_.scale << " does not fit the desktop (" << usable.w
                << "x" << usable.h << "); using a window of " << width << "x" << height << "\n";
  }

  Uint32 flags = SDL_WINDOW_RESIZABLE;
  if (settings_.fullscreen) flags |= SDL_WINDOW_FULLSCREEN_DESKTOP;
  window_ = SDL_CreateWindow(TITLE, x, y, width, height, flags);
  if (!window_) throw HostStop{SDL_GetError()};
  if (const std::string why = setWindowIcon(window_); !why.empty())
    std::cerr << "shimmerquestling: the window has no icon: " << why << "\n";
  picture_ = std::make_unique<SdlPicture>(window_, settings_.stretch);
  if (!picture_->ready()) throw HostStop{SDL_GetError()};
  SDL_SetWindowMinimumSize(window_, std::min(Screen::WIDTH / 2, width), std::min(Screen::HEIGHT / 2, height));
  // The characters keys type come from the layout, as text input.
  SDL_StartTextInput();
  wakeEvent_ = SDL_RegisterEvents(1);
  events_.open(window_, wakeEvent_);
  gone_.open(window_);
  policy_ = PresentPolicy(refreshSeconds_, BLINK_PERIOD, started_);
  stop_signals::install(events_.wakeFd(), nullptr);
}

SdlHost::~SdlHost() {
  stop_signals::uninstall();
  audio_.reset();
  picture_.reset();
  gamepads_.close();
  // On a lost display connection the window and SDL's hold on the display
  // are gone with it; the process is ending, and SDL would wait for ever on
  // the dead connection to close them.
  const bool lost = gone_.connectionLost();
  if (window_ && !lost) SDL_DestroyWindow(window_);
  gone_.close();
  if (!lost) SDL_Quit();
}

void SdlHost::attach(Screen& screen, KeyBuffer& keys, SoundQueue& sound) {
  screen_ = &screen;
  keys_ = &keys;
  sound_ = &sound;
  if (settings_.mute) return;
  std::string error;
  // The audio thread wakes the game thread's wait the moment the queue has played out.
  audio_ = SdlAudio::open(sound, [this] { events_.wake(); }, error);
  // Said once, however often a console is attached (a notice before the title).
  if (!audio_ && !saidSilent_) std::cerr << "shimmerquestling: no sound device (" << error << "); the game plays silent\n";
  saidSilent_ = saidSilent_ || !audio_;
}

void SdlHost::detach() {
  audio_.reset();
  screen_ = nullptr;
  keys_ = nullptr;
  sound_ = nullptr;
}

double SdlHost::timeOfDay() { return systemTimeOfDay(); }

void SdlHost::bell() {
  if (audio_) audio_->bell();
}

// A stop signal ends the program as a quit does; main then lets the signal
// end the process, once the window is closed. A window that another client
// destroyed is a quit too.
void SdlHost::takeStopSignal() {
  if (stop_signals::takeRequest() != 0 || gone_.gone()) keys_->requestQuit();
}

void SdlHost::tickSound() {
  if (audio_) audio_->update();
  if (!audio_ && sound_) silent_.tick(*sound_);
}

void SdlHost::pump() {
  if (!screen_) return;
  const double now = monotonicSeconds();
  if (screen_->version() != blinkCheckedVersion_) {
    blinkCheckedVersion_ = screen_->version();
    blinks_ = dependsOnBlink(*screen_);
  }
  policy_.pass(screen_->version(), blinks_, now);
  latency_.screenSeen(screen_->version());
  // One pump, then what it queued: each SDL_PollEvent would pump again, and
  // pumping is what costs (it reads the display connection).
  events_.pump(now);
  gamepads_.poll(now);
  drainEvents();
  takeStopSignal();
  pushPadKey(gamepads_.repeat(now));
  tickSound();
  takeScheduledScreenshot(now);
  present(now);
}

void SdlHost::takeScheduledScreenshot(double now) {
  if (!settings_.screenshotAt || now - started_ < *settings_.screenshotAt) return;
  settings_.screenshotAt.reset();
  if (std::string error = writeScreenshot(*screen_, settings_.screenshotFile); !error.empty())
    std::cerr << "shimmerquestling: no screenshot: " << error << "\n";
}

void SdlHost::idle(double seconds) { wait(std::max(seconds, 0.0), false); }

// Nothing the game computes depends on the time that passes while it polls,
// so while the screen rests the wait lasts until the next thing that can
// matter; the policy keeps it short while a change waits for the next pass.
void SdlHost::awaitEvent(double) { wait(PresentPolicy::NEVER, true); }

void SdlHost::wait(double limit, bool once) {
  if (!screen_) return;
  if (naive_) {  // the naive host's busy loop: ask SDL every pass, never wait
    events_.pumpDue();
    pump();
    return;
  }
  double now = monotonicSeconds();
  const Countdown waiting(limit, now);
  // The Console has just pumped: wait first, then take what arrived. Every
  // wait is a duration, never a difference of far-off clock readings.
  for (;;) {
    double wait = waiting.left(now);
    // A hidden or minimised window presents nothing until it is shown again.
    if (!hidden()) wait = std::min(wait, policy_.waitLimit(now));
    if (!sound_->idle()) wait = std::min(wait, std::max(sound_->toneSecondsLeft(), SOUND_STEP));
    if (settings_.screenshotAt) wait = std::min(wait, Countdown(*settings_.screenshotAt, started_).left(now));
    // An open gamepad is read by polling: its input does not end the wait on the display.
    wait = std::min(wait, gamepads_.secondsUntilDue(now));
    // At least a millisecond, so that a present that cannot happen never
    // turns the wait into a spin; none at all when nothing is due.
    const int ms = pollMilliseconds(wait);
    const bool soundBusy = !sound_->idle();
    SDL_Event e;
    bool got = false;
    bool woke = events_.wait(ms, now, e, got);
    // The event the wait returns is handled here: after an interrupted wait
    // SDL's next poll may miss it.
    if (got) woke |= handle(e);
    gamepads_.poll(monotonicSeconds());
    woke |= drainEvents();
    takeStopSignal();
    woke |= pushPadKey(gamepads_.repeat(monotonicSeconds()));
    tickSound();
    now = monotonicSeconds();
    takeScheduledScreenshot(now);
    present(now);
    if (once || woke || keys_->quitRequested() || (soundBusy && sound_->idle())) return;
    if (waiting.left(now) <= 0) return;
  }
}

bool SdlHost::hidden() const {
  return gone_.gone() || (SDL_GetWindowFlags(window_) & (SDL_WINDOW_HIDDEN | SDL_WINDOW_MINIMIZED));
}

bool SdlHost::drainEvents() {
  bool input = false;
  SDL_Event e;
  while (SDL_PeepEvents(&e, 1, SDL_GETEVENT, SDL_FIRSTEVENT, SDL_LASTEVENT) > 0) input |= handle(e);
  return input;
}

bool SdlHost::handle(const SDL_Event& e) {
  if (e.type == wakeEvent_) return true;
  switch (e.type) {
    case SDL_QUIT:
      keys_->requestQuit();
      return true;
    case SDL_SYSWMEVENT:
      if (!gone_.handle(e)) return false;
      keys_->requestQuit();
      return true;
    case SDL_KEYDOWN:
      return handleKey(e);
    case SDL_TEXTINPUT:
      return handleText(e);
    case SDL_CONTROLLERDEVICEADDED:
    case SDL_CONTROLLERDEVICEREMOVED:
    case SDL_CONTROLLERBUTTONDOWN:
    case SDL_CONTROLLERBUTTONUP:
    case SDL_CONTROLLERAXISMOTION:
      return pushPadKey(gamepads_.handle(e, monotonicSeconds()));
    case SDL_WINDOWEVENT:
      switch (e.window.event) {
        case SDL_WINDOWEVENT_EXPOSED:
        case SDL_WINDOWEVENT_SHOWN:
        case SDL_WINDOWEVENT_RESTORED:
        case SDL_WINDOWEVENT_SIZE_CHANGED:
          exposed_ = true;
          policy_.invalidate();
          break;
        case SDL_WINDOWEVENT_FOCUS_LOST:
          gamepads_.letGo();  // as keys do, a held direction stops repeating
          break;
        default:
          break;
      }
      return false;
    default:
      return false;
  }
}

bool SdlHost::handleKey(const SDL_Event& e) {
  const SDL_Keysym& k = e.key.keysym;
  const bool alt = k.mod & KMOD_ALT;
  const bool ctrl = k.mod & KMOD_CTRL;
  // Whatever text the layout makes of a key press taken here is not typed.
  typing_ = false;
  // The window's own keys never reach the program.
  if (alt && (k.sym == SDLK_RETURN || k.sym == SDLK_KP_ENTER)) {
    if (!e.key.repeat) toggleFullscreen();
    return false;
  }
  if (k.sym == SDLK_PRINTSCREEN) {
    if (!e.key.repeat) takeScreenshot();
    return false;
  }
  // Ctrl+Break is not a key: it is noticed at once, ahead of the buffer.
  if (ctrl && (k.scancode == SDL_SCANCODE_PAUSE || k.sym == SDLK_PAUSE || k.sym == SDLK_CANCEL)) {
    keys_->requestBreak();
    return true;
  }
  // A line being typed takes the layout's characters; elsewhere the top-row
  // digits are the digits, as the game moves by them.
  const bool lineInput = screen_->inputCursor().visible;
  const PcKeyPress press = pcKeyPress(k.sym, k.scancode, k.mod, (SDL_GetModState() & KMOD_NUM) != 0, lineInput);
  typing_ = press.typed;
  if (press.text.empty()) return false;
  latency_.keyArrived(monotonicSeconds());
  keys_->push(press.text);
  return true;
}

// The text a key press typed arrives just after its key-down event: taken
// only when that press left its character to the layout, so that a key is
// never given twice (an Alt code and its letter, a keypad digit twice).
bool SdlHost::handleText(const SDL_Event& e) {
  if (!typing_) return false;
  const std::vector<std::string> typed = pcTypedKeys(e.text.text);
  if (typed.empty()) return false;
  latency_.keyArrived(monotonicSeconds());
  for (const std::string& key : typed) keys_->push(key);
  return true;
}

bool SdlHost::pushPadKey(const std::string& key) {
  if (key.empty()) return false;
  latency_.keyArrived(monotonicSeconds());
  keys_->push(key);
  return true;
}

void SdlHost::toggleFullscreen() {
  const bool full = SDL_GetWindowFlags(window_) & (SDL_WINDOW_FULLSCREEN | SDL_WINDOW_FULLSCREEN_DESKTOP);
  SDL_SetWindowFullscreen(window_, full ? 0 : SDL_WINDOW_FULLSCREEN_DESKTOP);
  events_.pumpDue();
  exposed_ = true;
  policy_.invalidate();
}

void SdlHost::takeScreenshot() {
  std::string error;
  const std::string path = writeNumberedScreenshot(*screen_, settings_.screenshotFolder, error);
  if (path.empty())
    std::cerr << "shimmerquestling: no screenshot: " << error << "\n";
  else
    std::cerr << "shimmerquestling: screenshot " << path << "\n";
}

// What the window can do without until its first picture is up: the
// gamepads (SDL's scan of the input devices takes a few milliseconds).
void SdlHost::shown() {
  if (shownOnce_) return;
  shownOnce_ = true;
  gamepads_.open();
}

void SdlHost::present(double now) {
  if (naive_ && !hidden()) {
    paintFrame(*screen_, blinkPhaseAt(now - started_), *frame_);
    if (picture_->show(*frame_, true)) {
      latency_.presented();
      shown();
    }
    events_.pumpDue();
    return;
  }
  if (!policy_.due(now)) return;
  // A hidden or minimised window is drawn again when it is shown.
  if (hidden()) return;
  const BlinkPhase phase = blinks_ ? blinkPhaseAt(now - started_) : BlinkPhase{};
  paintFrame(*screen_, phase, *frame_);
  if (!picture_->show(*frame_, exposed_)) return;
  latency_.presented();
  shown();
  // Drawing talks to the display, which may bring events along.
  events_.pumpDue();

  policy_.presented(now);
  exposed_ = false;
}

}  // namespace sq
