#include "platform/hosts/sdl/sdl_gamepad.h"

#include <SDL.h>

#include <algorithm>
#include <limits>
#include <cstdlib>

namespace sq {

namespace {

constexpr double NOTHING_DUE = std::numeric_limits<double>::infinity();
// How often open controllers are read while the window waits: 125 times a
// second, as often as most gamepads report.
constexpr double PAD_POLL = 0.008;
const std::string ENTER = "\r";

// The key of a D-pad button, or the empty text.
std::string dpadKey(Uint8 button) {
  switch (button) {
    case SDL_CONTROLLER_BUTTON_DPAD_UP: return "8";
    case SDL_CONTROLLER_BUTTON_DPAD_LEFT: return "4";
    case SDL_CONTROLLER_BUTTON_DPAD_RIGHT: return "6";
    case SDL_CONTROLLER_BUTTON_DPAD_DOWN: return "2";
    default: return "";
  }
}

// How far the stick is pushed towards the direction `key`.
int deflection(int x, int y, const std::string& key) {
  if (key == "8") return -y;
  if (key == "4") return -x;
  if (key == "6") return x;
  return y;
}

// The direction the stick gives, `held` being the one it gave so far: the
// axis pushed further decides, beyond STICK_PUSH; a held direction lasts
// until the stick is back within the dead zone along it.
std::string stickDirection(int x, int y, const std::string& held) {
  const bool across = std::abs(x) >= std::abs(y);
  const std::string further = across ? (x < 0 ? "4" : "6") : (y < 0 ? "8" : "2");
  if (std::max(std::abs(x), std::abs(y)) > STICK_PUSH) return further;
  if (!held.empty() && deflection(x, y, held) > STICK_DEAD_ZONE) return held;
  return "";
}

}  // namespace

std::string GamepadKeys::event(const SDL_Event& e, double now) {
  switch (e.type) {
    case SDL_CONTROLLERBUTTONDOWN:
      if (e.cbutton.button == SDL_CONTROLLER_BUTTON_A || e.cbutton.button == SDL_CONTROLLER_BUTTON_START) return ENTER;
      if (const std::string key = dpadKey(e.cbutton.button); !key.empty())
        return press(e.cbutton.which, e.cbutton.button, key, now);
      return "";
    case SDL_CONTROLLERBUTTONUP:
      release(e.cbutton.which, e.cbutton.button);
      return "";
    case SDL_CONTROLLERAXISMOTION:
      return moveStick(e.caxis.which, e.caxis.axis, e.caxis.value, now);
    case SDL_CONTROLLERDEVICEREMOVED:
      sticks_.erase(e.cdevice.which);
      if (held_ && held_->pad == e.cdevice.which) held_.reset();
      return "";
    default:
      return "";
  }
}

std::string GamepadKeys::press(SDL_JoystickID pad, int source, const std::string& key, double now) {
  held_ = Held{pad, source, key, now + PAD_REPEAT_DELAY};
  return key;
}

void GamepadKeys::release(SDL_JoystickID pad, int source) {
  if (held_ && held_->pad == pad && held_->source == source) held_.reset();
}

std::string GamepadKeys::moveStick(SDL_JoystickID pad, Uint8 axis, Sint16 value, double now) {
  if (axis != SDL_CONTROLLER_AXIS_LEFTX && axis != SDL_CONTROLLER_AXIS_LEFTY) return "";
  Stick& s = sticks_[pad];
  (axis == SDL_CONTROLLER_AXIS_LEFTX ? s.x : s.y) = value;
  const std::string direction = stickDirection(s.x, s.y, s.held);
  if (direction == s.held) return "";
  s.held = direction;
  if (direction.empty()) {
    release(pad, STICK);
    return "";
  }
  return press(pad, STICK, direction, now);
}

std::string GamepadKeys::repeat(double now) {
  if (!held_ || now < held_->due) return "";
  held_->due += PAD_REPEAT_INTERVAL;
  if (held_->due <= now) held_->due = now + PAD_REPEAT_INTERVAL;
  return held_->key;
}

double GamepadKeys::secondsUntilRepeat(double now) const {
  return held_ ? std::max(0.0, held_->due - now) : NOTHING_DUE;
}

void GamepadKeys::letGo() {
  held_.reset();
  for (auto& [pad, stick] : sticks_) stick.held.clear();
}

void SdlGamepads::open() {
  if (SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER) != 0) return;
  started_ = true;
  // SDL announces controllers present at its start, but not to a subsystem
  // started after them; handle() skips the ones already open.
  for (int i = 0; i < SDL_NumJoysticks(); ++i) {
    SDL_Event added{};
    added.cdevice.type = SDL_CONTROLLERDEVICEADDED;
    added.cdevice.which = i;
    handle(added, 0);
  }
}

void SdlGamepads::close() {
  for (auto& [id, controller] : open_) SDL_GameControllerClose(controller);
  open_.clear();
  if (started_) SDL_QuitSubSystem(SDL_INIT_GAMECONTROLLER);
  started_ = false;
}

std::string SdlGamepads::handle(const SDL_Event& e, double now) {
  if (e.type == SDL_CONTROLLERDEVICEADDED) {
    const int index = e.cdevice.which;
    if (!SDL_IsGameController(index) || open_.count(SDL_JoystickGetDeviceInstanceID(index))) return "";
    if (SDL_GameController* controller = SDL_GameControllerOpen(index))
      open_[SDL_JoystickInstanceID(SDL_GameControllerGetJoystick(controller))] = controller;
    return "";
  }
  if (e.type == SDL_CONTROLLERDEVICEREMOVED) {
    if (auto it = open_.find(e.cdevice.which); it != open_.end()) {
      SDL_GameControllerClose(it->second);
      open_.erase(it);
    }
  }
  return keys_.event(e, now);
}

void SdlGamepads::poll(double now) {
  if (open_.empty() || now - lastPoll_ < PAD_POLL) return;
  lastPoll_ = now;
  SDL_GameControllerUpdate();
}

double SdlGamepads::secondsUntilDue(double now) const {
  const double untilPoll = open_.empty() ? NOTHING_DUE : std::max(0.0, lastPoll_ + PAD_POLL - now);
  return std::min(untilPoll, keys_.secondsUntilRepeat(now));
}

}  // namespace sq
