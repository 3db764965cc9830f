// Gamepads in the window: the D-pad and the left stick as the keys 8, 4, 6
// and 2, repeating while held as keys do, and A and Start as Enter.
// GamepadKeys is the mapping alone, driven by the events and times it is
// given; SdlGamepads opens and closes the controllers as they come and go
// and reads them, and the window host feeds its events to both.
#pragma once
#include <SDL_events.h>
#include <SDL_gamecontroller.h>

#include <map>
#include <optional>
#include <string>

namespace sq {

// A held direction repeats after this long, then this often: the PC
// keyboard's own typematic defaults (half a second, 10.9 a second).
inline constexpr double PAD_REPEAT_DELAY = 0.5;
inline constexpr double PAD_REPEAT_INTERVAL = 1 / 10.9;
// The left stick, in its own units from the centre (full travel 32767): a
// push starts beyond STICK_PUSH, along the axis pushed further, and ends only
// when the stick comes back within STICK_DEAD_ZONE, so a stick resting or
// wobbling near either line never gives a stream of steps.
inline constexpr int STICK_PUSH = 16384;      // half the travel
inline constexpr int STICK_DEAD_ZONE = 9830;  // 30% of the travel

class GamepadKeys {
 public:
  // One game-controller event at `now` (seconds, any steady clock): a button
  // down or up, an axis moving, a controller removed. The PC key text it
  // gives, or the empty text.
  std::string event(const SDL_Event& e, double now);
  // The held direction's repeat when one is due at `now`, else the empty
  // text. A late call gives one key, not the ones it missed.
  std::string repeat(double now);
  // Seconds from `now` until repeat() has a key; infinity when nothing is held.
  double secondsUntilRepeat(double now) const;
  // The window lost the focus: as a held key's repeat stops going to it, so
  // does a held direction's. A direction still held counts as a new push
  // once the stick or D-pad moves again.
  void letGo();

 private:
  // What gives the held direction: a D-pad button, or the stick.
  static constexpr int STICK = -1;
  struct Held {
    SDL_JoystickID pad;
    int source;
    std::string key;
    double due;  // when the next repeat comes
  };
  struct Stick {
    int x = 0, y = 0;
    std::string held;  // the direction pushed, or empty
  };
  std::string press(SDL_JoystickID pad, int source, const std::string& key, double now);
  void release(SDL_JoystickID pad, int source);
  std::string moveStick(SDL_JoystickID pad, Uint8 axis, Sint16 value, double now);

  std::optional<Held> held_;  // one direction repeats at a time, the last pushed
  std::map<SDL_JoystickID, Stick> sticks_;
};

class SdlGamepads {
 public:
  // Starts SDL's game-controller support and opens the controllers already
  // there. Without it there are no gamepads and the keyboard plays alone.
  void open();
  // Closes the controllers; before SDL_Quit.
  void close();
  // A game-controller event: opens a controller that arrives, closes one
  // that leaves, and gives the key the event means, or the empty text.
  std::string handle(const SDL_Event& e, double now);
  // Reads the open controllers when they are due (their input does not end
  // the window's wait on the display), putting what changed in SDL's queue.
  void poll(double now);
  // The held direction's repeat when due, or the empty text.
  std::string repeat(double now) { return keys_.repeat(now); }
  // The window lost the focus: see GamepadKeys::letGo.
  void letGo() { keys_.letGo(); }
  // Seconds from `now` until poll() or repeat() has something to do.
  double secondsUntilDue(double now) const;

 private:
  GamepadKeys keys_;
  std::map<SDL_JoystickID, SDL_GameController*> open_;
  bool started_ = false;
  double lastPoll_ = -1;
};

}  // namespace sq
