// A test program for gamepads in the window: the real window host and the
// real game, with SDL's virtual game controllers plugged in, pressed and
// pulled out by a script that runs on the game thread between the host's own
// calls. One controller is there before the window opens, one arrives while
// the game runs. The clock's time of day is fixed, so the board is the same
// every run.
//
// It checks the keys the controllers gave, phase by phase (A as Enter, each
// D-pad press one step, the stick's dead zone, its repeat while held, no
// keys once its controller is gone), and that the board the window ended
// with is the one the headless host gives for the same keys typed.
// Run it under X with the window given the keyboard focus (SDL passes
// controller input only to a focused window): see gamepad_test.sh.
#include <SDL.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "app/program_flow.h"
#include "game/game_setup.h"
#include "platform/console/console.h"
#include "platform/console/failure.h"
#include "platform/hosts/headless/headless_host.h"
#include "platform/console/key_buffer.h"
#include "platform/files/overlay_file_store.h"
#include "platform/files/posix_file_store.h"
#include "platform/console/program.h"
#include "platform/console/screen.h"
#include "platform/hosts/sdl/sdl_gamepad.h"
#include "platform/hosts/sdl/sdl_host.h"

namespace {

constexpr double TIME_OF_DAY = 12 * 3600 + 34 * 60 + 56;  // the board's seed
constexpr double LONGEST_WAIT = 0.01;  // the script looks at least this often
constexpr int FULL = 32767;
constexpr int START_ROW = 12, START_COLUMN = 40;

bool failed = false;
void fail(const std::string& what) {
  std::cerr << "FAIL: " << what << "\n";
  failed = true;
}

// A virtual game controller with the standard buttons and axes.
class VirtualPad {
 public:
  bool plug() {
    const int index = SDL_JoystickAttachVirtual(SDL_JOYSTICK_TYPE_GAMECONTROLLER, SDL_CONTROLLER_AXIS_MAX,
                                                SDL_CONTROLLER_BUTTON_MAX, 0);
    if (index < 0 || !(joystick_ = SDL_JoystickOpen(index))) return false;
    id_ = SDL_JoystickInstanceID(joystick_);
    return true;
  }
  void unplug() {
    SDL_JoystickClose(joystick_);
    joystick_ = nullptr;
    for (int i = 0; i < SDL_NumJoysticks(); ++i)
      if (SDL_JoystickGetDeviceInstanceID(i) == id_) SDL_JoystickDetachVirtual(i);
  }
  // The window host has it open as a game controller.
  bool seenByGame() const { return SDL_GameControllerFromInstanceID(id_) != nullptr; }
  void button(SDL_GameControllerButton b, bool down) { SDL_JoystickSetVirtualButton(joystick_, b, down); }
  void axis(SDL_GameControllerAxis a, int value) { SDL_JoystickSetVirtualAxis(joystick_, a, static_cast<Sint16>(value)); }

 private:
  SDL_Joystick* joystick_ = nullptr;
  SDL_JoystickID id_ = -1;
};

// One step of the script: runs on every look until it says it is done, given
// the seconds since it began; the phase names the keys that arrive meanwhile.
struct Step {
  std::string phase;
  double timeout;
  std::function<bool(double)> run;
};

struct Arrival {
  std::string key;
  std::string phase;
};

// The window host with the script run before each of its calls, and a fixed
// time of day.
class ScriptedHost : public sq::Host {
 public:
  ScriptedHost(sq::Host& real, std::vector<Step> steps) : real_(real), steps_(std::move(steps)) {}

  void attach(sq::Screen& screen, sq::KeyBuffer& keys, sq::SoundQueue& sound) override {
    screen_ = &screen;
    keys_ = &keys;
    // The real host and the script fill a buffer of their own; each key is
    // noted with its phase as it is handed on to the program's.
    real_.attach(screen, staged_, sound);
  }
  void detach() override { real_.detach(); }
  void pump() override {
    look();
    real_.pump();
    handOn(phase());
  }
  void idle(double seconds) override {
    look();
    real_.idle(std::min(seconds, LONGEST_WAIT));
    handOn(phase());
  }
  double timeOfDay() override { return TIME_OF_DAY; }
  void bell() override { real_.bell(); }
  bool interactive() const override { return true; }

  std::string phase() const { return next_ < steps_.size() ? steps_[next_].phase : "after"; }
  sq::Screen& screen() { return *screen_; }
  sq::KeyBuffer& keys() { return staged_; }

  std::vector<Arrival> arrivals;

 private:
  void look() {
    if (next_ >= steps_.size()) return;
    const double now = sq::monotonicSeconds();
    if (began_ < 0) began_ = now;
    Step& step = steps_[next_];
    const bool done = step.run(now - began_);
    handOn(step.phase);
    if (done) {
      ++next_;
      began_ = -1;
    } else if (now - began_ > step.timeout) {
      fail("the script's step in phase '" + step.phase + "' timed out");
      next_ = steps_.size();
      keys_->requestQuit();
    }
  }

  void handOn(const std::string& during) {
    for (std::string key = staged_.pop(); !key.empty(); key = staged_.pop()) {
      arrivals.push_back({key, during});
      keys_->push(key);
    }
    if (staged_.takeBreak()) keys_->requestBreak();
    if (staged_.quitRequested()) keys_->requestQuit();
  }

  sq::Host& real_;
  sq::KeyBuffer staged_;
  std::vector<Step> steps_;
  std::size_t next_ = 0;
  double began_ = -1;
  sq::Screen* screen_ = nullptr;
  sq::KeyBuffer* keys_ = nullptr;
};

// Steps that press a button for a moment and let it go, or hold an axis.
void press(std::vector<Step>& s, const std::string& phase, VirtualPad& pad, SDL_GameControllerButton b) {
  s.push_back({phase, 1, [&pad, b](double) { return pad.button(b, true), true; }});
  s.push_back({phase, 1, [](double t) { return t >= 0.08; }});
  s.push_back({phase, 1, [&pad, b](double) { return pad.button(b, false), true; }});
  s.push_back({phase, 1, [](double t) { return t >= 0.12; }});
}
void hold(std::vector<Step>& s, const std::string& phase, VirtualPad& pad, SDL_GameControllerAxis a, int value,
          double seconds) {
  s.push_back({phase, 1, [&pad, a, value](double) { return pad.axis(a, value), true; }});
  s.push_back({phase, seconds + 1, [seconds](double t) { return t >= seconds; }});
}

std::vector<std::string> keysIn(const std::vector<Arrival>& arrivals, const std::string& phase) {
  std::vector<std::string> keys;
  for (const Arrival& a : arrivals)
    if (a.phase == phase) keys.push_back(a.key);
  return keys;
}

std::string shown(const std::vector<std::string>& keys) {
  std::string s;
  for (const std::string& k : keys) s += (s.empty() ? "" : " ") + (k == "\r" ? std::string("Enter") : k);
  return "[" + s + "]";
}

void expectKeys(const std::vector<Arrival>& arrivals, const std::string& phase, const std::vector<std::string>& want) {
  const auto got = keysIn(arrivals, phase);
  if (got != want) fail(phase + ": the keys were " + shown(got) + ", not " + shown(want));
}

// The same digit `key`, from `least` to `most` times.
void expectRepeats(const std::vector<Arrival>& arrivals, const std::string& phase, const std::string& key, int least,
                   int most) {
  const auto got = keysIn(arrivals, phase);
  const bool same = std::all_of(got.begin(), got.end(), [&](const std::string& k) { return k == key; });
  const int n = static_cast<int>(got.size());
  if (!same || n < least || n > most)
    fail(phase + ": the keys were " + shown(got) + ", not " + key + " " + std::to_string(least) + " to " +
         std::to_string(most) + " times");
}

// The headless host on the same clock, for the board the keys must give.
class FixedClockHost : public sq::HeadlessHost {
 public:
  double timeOfDay() override { return TIME_OF_DAY; }
};

bool personAt(const sq::Screen& s, int row, int column) {
  const sq::GraphicsCell& c = s.graphicsCell(row, column);
  return c.code == sq::PLAYER_GLYPH && c.fg == sq::PLAYER_COLOUR;
}

// The rows of the board (1-29), pixel for pixel.
bool sameBoard(const sq::Screen& a, const sq::Screen& b) {
  for (int y = 0; y < (sq::Screen::GRAPHICS_ROWS - 1) * sq::Screen::CELL_HEIGHT; ++y)
    for (int x = 0; x < sq::Screen::WIDTH; ++x)
      if (a.pixel(x, y) != b.pixel(x, y)) {
        std::cerr << "the boards differ first at pixel " << x << ", " << y << "\n";
        return false;
      }
  return true;
}

}  // namespace

int main() {
  // The first controller is there before the window opens.
  if (SDL_Init(SDL_INIT_JOYSTICK) != 0) {
    std::cerr << "gamepad_drive: " << SDL_GetError() << "\n";
    return 2;
  }
  VirtualPad first, second;
  if (!first.plug()) {
    std::cerr << "gamepad_drive: no virtual controller: " << SDL_GetError() << "\n";
    return 2;
  }
  sq::WindowSettings settings;
  settings.scale = 1;
  settings.mute = true;
  std::unique_ptr<sq::SdlHost> window;
  try {
    window = sq::SdlHost::open(settings);
  } catch (const sq::HostStop& stop) {
    std::cerr << "gamepad_drive: " << stop.reason << "\n";
    return 2;
  }

  ScriptedHost* host = nullptr;
  std::vector<Step> s;
  s.push_back({"start", 10, [&](double) { return SDL_GetKeyboardFocus() != nullptr && first.seenByGame(); }});
  press(s, "A", first, SDL_CONTROLLER_BUTTON_A);
  // The menu's letter comes from the keyboard.
  s.push_back({"menu", 1, [&](double) { return host->keys().push("p"), true; }});
  s.push_back({"menu", 10, [&](double) {
                 return host->screen().mode() == sq::GRAPHICS_640x480 && personAt(host->screen(), START_ROW, START_COLUMN);
               }});
  for (SDL_GameControllerButton b : {SDL_CONTROLLER_BUTTON_DPAD_RIGHT, SDL_CONTROLLER_BUTTON_DPAD_RIGHT,
                                     SDL_CONTROLLER_BUTTON_DPAD_DOWN, SDL_CONTROLLER_BUTTON_DPAD_LEFT,
                                     SDL_CONTROLLER_BUTTON_DPAD_UP})
    press(s, "D-pad", first, b);
  bool movedByDpad = false;  // the board is fixed, so this never depends on timing
  s.push_back({"D-pad", 1, [&](double) { return movedByDpad = !personAt(host->screen(), START_ROW, START_COLUMN), true; }});
  // Within the dead zone, then short of a push: nothing.
  hold(s, "dead zone", first, SDL_CONTROLLER_AXIS_LEFTX, FULL / 4, 0.3);
  hold(s, "dead zone", first, SDL_CONTROLLER_AXIS_LEFTX, FULL * 45 / 100, 0.3);
  hold(s, "dead zone", first, SDL_CONTROLLER_AXIS_LEFTX, 0, 0.1);
  // A push, eased back to between the dead zone and the push line, then
  // let go, all before the repeat delay: one step.
  hold(s, "push", first, SDL_CONTROLLER_AXIS_LEFTX, FULL, 0.1);
  hold(s, "push", first, SDL_CONTROLLER_AXIS_LEFTX, 12000, 0.2);
  hold(s, "push", first, SDL_CONTROLLER_AXIS_LEFTX, 0, 0.1);
  // Held for 1.2 s: the step, then a repeat at 0.5 s and every 1/10.9 s after.
  hold(s, "held", first, SDL_CONTROLLER_AXIS_LEFTY, FULL, 1.2);
  hold(s, "held", first, SDL_CONTROLLER_AXIS_LEFTY, 0, 0.1);
  // Pulled out while its stick is held: the repeat stops with it.
  hold(s, "pulled out", first, SDL_CONTROLLER_AXIS_LEFTY, -FULL, 0.7);
  s.push_back({"gone", 1, [&](double) { return first.unplug(), true; }});
  s.push_back({"gone", 2, [&](double) { return !first.seenByGame(); }});
  s.push_back({"gone", 1, [](double t) { return t >= 0.6; }});
  // Another plugged in while the game runs works at once.
  s.push_back({"plugged in", 1, [&](double) { return second.plug(); }});
  s.push_back({"plugged in", 2, [&](double) { return second.seenByGame(); }});
  press(s, "plugged in", second, SDL_CONTROLLER_BUTTON_DPAD_LEFT);
  press(s, "plugged in", second, SDL_CONTROLLER_BUTTON_START);
  s.push_back({"plugged in", 1, [](double t) { return t >= 0.2; }});
  std::unique_ptr<sq::Screen> board;
  s.push_back({"end", 1, [&](double) {
                 board = std::make_unique<sq::Screen>(host->screen());
                 host->keys().requestQuit();
                 return true;
               }});

  ScriptedHost scripted(*window, std::move(s));
  host = &scripted;
  int status = -1;
  // The script ends on the board: no best time is ever saved, and the
  // overlay would keep it in memory if one were.
  sq::PosixFileStore disk;
  try {
    sq::Console console(scripted);
    sq::OverlayFileStore files(disk);
    status = sq::runProgram(console, [&] { sq::runGame(console, files); }).exitStatus;
  } catch (const sq::HostStop& stop) {
    fail("the host stopped: " + stop.reason);
  }
  const std::vector<Arrival> arrivals = scripted.arrivals;
  window.reset();
  if (status != 0) fail("the game ended with status " + std::to_string(status));

  expectKeys(arrivals, "start", {});
  expectKeys(arrivals, "A", {"\r"});
  expectKeys(arrivals, "menu", {"p"});
  expectKeys(arrivals, "D-pad", {"6", "6", "2", "4", "8"});
  if (!movedByDpad) fail("the D-pad presses did not move the person from its start cell");
  expectKeys(arrivals, "dead zone", {});
  expectKeys(arrivals, "push", {"6"});
  // 9 on time: the step and repeats at 0.5 s + k/10.9 s up to 1.2 s; a busy
  // machine may look late and give fewer, never more than one extra.
  expectRepeats(arrivals, "held", "2", 4, 10);
  expectRepeats(arrivals, "pulled out", "8", 2, 6);
  expectKeys(arrivals, "gone", {});
  expectKeys(arrivals, "plugged in", {"4", "\r"});

  // The same keys typed on the headless host give the board the window showed.
  if (board) {
    FixedClockHost reference;
    reference.setIdleLimit(2);
    double t = 1;
    for (const Arrival& a : arrivals) reference.keyAt(t += 0.2, a.key);
    sq::Console con(reference);
    try {
      sq::OverlayFileStore files(disk);
      sq::runProgram(con, [&] { sq::runGame(con, files); });
    } catch (const sq::HostStop&) {
    }
    if (!sameBoard(*board, con.screen())) fail("the window's board is not the one the same keys give headless");
  } else {
    fail("the script did not reach the end");
  }
  if (failed) return 1;
  std::cout << "gamepad: ok (" << arrivals.size() << " keys)\n";
  return 0;
}
