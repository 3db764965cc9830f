// The window host: the screen in force in an SDL window, the keyboard and
// gamepads as PC key codes, the sound queue as a square wave, and screenshots.
#pragma once
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "platform/present/frame.h"
#include "platform/console/host.h"
#include "platform/present/latency_log.h"
#include "platform/present/present_policy.h"
#include "platform/hosts/sdl/sdl_event_wait.h"
#include "platform/hosts/sdl/sdl_gamepad.h"
#include "platform/hosts/sdl/sdl_window_gone.h"
#include "platform/hosts/sdl/window_settings.h"
#include "platform/audio/silent_sound.h"

struct SDL_Window;
union SDL_Event;

namespace sq {

class SdlAudio;
class SdlPicture;

class SdlHost : public Host {
 public:
  // Opens the window (and the audio device unless muted); throws HostStop,
  // saying why, when there is no window to open. A missing audio device
  // only means silence with the same timings.
  static std::unique_ptr<SdlHost> open(const WindowSettings& settings);
  ~SdlHost() override;

  void attach(Screen& screen, KeyBuffer& keys, SoundQueue& sound) override;
  void detach() override;
  void pump() override;
  void idle(double seconds) override;
  void awaitEvent(double allowance) override;
  double timeOfDay() override;
  void bell() override;
  bool interactive() const override { return true; }

 private:
  explicit SdlHost(const WindowSettings& settings);
  // Throws HostStop, as open() does; the destructor undoes what was done.
  void openWindow();
  // Handles one event; true when it was input for the program (a key, a
  // break, a quit) or the sound queue playing out.
  bool handle(const SDL_Event& event);
  // Handles the events already queued, without pumping; true as handle() is.
  bool drainEvents();
  bool handleKey(const SDL_Event& event);
  bool handleText(const SDL_Event& event);
  // Puts a gamepad's key in the buffer; false for the empty text.
  bool pushPadKey(const std::string& key);
  // Waits at most `limit` seconds (PresentPolicy::NEVER: for an event
  // alone); `once`: returns after the first wait, whatever ended it.
  void wait(double limit, bool once);
  bool hidden() const;
  void toggleFullscreen();
  void takeScreenshot();
  // Writes the --screenshot-at file once its time has come.
  void takeScheduledScreenshot(double now);
  // Presents the frame if it changed and a refresh is due; `now` is the
  // monotonic time in seconds.
  void present(double now);
  // After each picture presented: opens what could wait for the first.
  void shown();
  void tickSound();
  void takeStopSignal();

  WindowSettings settings_;
  double started_ = 0;
  SDL_Window* window_ = nullptr;
  std::unique_ptr<SdlPicture> picture_;
  std::unique_ptr<Frame> frame_;
  std::unique_ptr<SdlAudio> audio_;
  bool saidSilent_ = false;  // the line saying the game plays silent is out
  SilentSound silent_;
  std::uint32_t wakeEvent_ = 0;  // the user event that ends a wait
  SdlEventWait events_;
  SdlGamepads gamepads_;
  SdlWindowGone gone_;  // the window destroyed by another client

  Screen* screen_ = nullptr;
  KeyBuffer* keys_ = nullptr;
  SoundQueue* sound_ = nullptr;

  double refreshSeconds_ = 1.0 / 60;
  PresentPolicy policy_{refreshSeconds_, BLINK_PERIOD, 0};
  std::uint64_t blinkCheckedVersion_ = 0;
  bool blinks_ = false;  // the screen as last seen depends on the blink phase
  bool exposed_ = true;  // the window needs drawing whatever the screen did
  bool typing_ = false;  // the last key press left its character to the layout's text input
  bool shownOnce_ = false;  // the first picture is up

  // SQ_NAIVE_HOST=1: paint and send the whole window each pass and never
  // wait (benchmarks only, to show what the policy above buys).
  bool naive_ = naiveHostRequested();
  LatencyLog latency_;  // SQ_LATENCY_LOG=FILE: key-to-picture times (benchmarks only)
};

}  // namespace sq
