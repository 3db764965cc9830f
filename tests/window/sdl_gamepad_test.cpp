// The gamepad mapping: game-controller events and times in, PC key texts out.
#include "platform/hosts/sdl/sdl_gamepad.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace sq {
namespace {

// The expected texts below hold sums with this interval already worked out: a delay of 0.5 plus
// one interval prints as 0.591743. Changing either constant means changing those texts.
constexpr double R = PAD_REPEAT_INTERVAL;

// One step of a case: an event from pad `pad` at time `t`, or (`tick`) a call
// of repeat() a hair after t, so that a tick at a sum of times is past it.
struct Step {
  enum Kind { down, up, axis, removed, tick } kind;
  double t;
  // A tick leaves this, the value and the pad unused, since repeat() takes only a time.
  int control = 0;  // the button or axis
  int value = 0;    // the axis value
  // The pad number stands for SDL's instance id, which is how events say which controller they
  // come from.
  int pad = 1;
};
Step down(double t, int button, int pad = 1) { return {Step::down, t, button, 0, pad}; }
Step up(double t, int button, int pad = 1) { return {Step::up, t, button, 0, pad}; }
Step axis(double t, int which, int value, int pad = 1) { return {Step::axis, t, which, value, pad}; }
Step removed(double t, int pad = 1) { return {Step::removed, t, 0, 0, pad}; }
Step tick(double t) { return {Step::tick, t}; }

// SDL_Event is a union whose variants all begin with the type, so setting the type through the
// matching variant is enough. Ticks never come here, because run() sends them to repeat(); that
// leaves removal as the only kind for the default branch.
SDL_Event toEvent(const Step& s) {
  SDL_Event e{};
  switch (s.kind) {
    case Step::down:
    case Step::up:
      e.cbutton.type = s.kind == Step::down ? SDL_CONTROLLERBUTTONDOWN : SDL_CONTROLLERBUTTONUP;
      e.cbutton.which = s.pad;
      e.cbutton.button = static_cast<Uint8>(s.control);
      break;
    case Step::axis:
      e.caxis.type = SDL_CONTROLLERAXISMOTION;
      e.caxis.which = s.pad;
      e.caxis.axis = static_cast<Uint8>(s.control);
      e.caxis.value = static_cast<Sint16>(s.value);
      break;
    default:
      e.cdevice.type = SDL_CONTROLLERDEVICEREMOVED;
      e.cdevice.which = s.pad;
  }
  return e;
}

// Every key the steps give, with the time it came: "6@0 6@0.5".
std::string run(const std::vector<Step>& steps) {
  // One GamepadKeys serves all the steps of a case and none of the next, so held buttons and stick
  // positions last just as long as the case.
  GamepadKeys pad;
  std::string out;
  for (const Step& s : steps) {
    // Only ticks get the extra nanosecond; events are passed their exact time. The output shows
    // the step's own time in both cases.
    const std::string key = s.kind == Step::tick ? pad.repeat(s.t + 1e-9) : pad.event(toEvent(s), s.t);
    if (key.empty()) continue;
    char at[32];
    // %g keeps six significant digits, which is why 2 plus one interval is expected as 2.09174
    // while 0.5 plus one is 0.591743.
    std::snprintf(at, sizeof at, "@%g", s.t);
    out += (out.empty() ? "" : " ") + (key == "\r" ? std::string("Enter") : key) + at;
  }
  return out;
}

constexpr int UP = SDL_CONTROLLER_BUTTON_DPAD_UP, DOWN = SDL_CONTROLLER_BUTTON_DPAD_DOWN,
              LEFT = SDL_CONTROLLER_BUTTON_DPAD_LEFT, RIGHT = SDL_CONTROLLER_BUTTON_DPAD_RIGHT;
constexpr int X = SDL_CONTROLLER_AXIS_LEFTX, Y = SDL_CONTROLLER_AXIS_LEFTY;
constexpr int FULL = 32767;
constexpr double D = PAD_REPEAT_DELAY;

struct Case {
  const char* what;
  // Steps are run in the order listed and not sorted, so their times must not go backwards.
  std::vector<Step> steps;
  // An empty text means that no step may give a key.
  const char* keys;
};

// The stick limits are tested on both sides. A value equal to STICK_PUSH gives nothing and one
// more is a push; once pushed, STICK_DEAD_ZONE + 1 still holds and STICK_DEAD_ZONE itself
// releases. Between the two limits the earlier state stays, so 12000 neither starts a push nor
// ends one.
TEST(GamepadKeys, EventsAndTimesGiveKeys) {
  // Repeats are timed from the latest push or repeat. Right at 0 and Up at 0.2 make the next
  // repeat due at 0.7, so the tick at 0.6 gives nothing. After a late look at 2 the next is due
  // one interval after 2, not after 0.5. On the diagonal, X 20000 gives 6, Y 25000 takes over with
  // 2, and X 30000 takes it back with 6 at 0.1, which moves the repeat to 0.6 and leaves the tick
  // at 0.55 empty.
  const Case cases[] = {
      {"each D-pad button is its digit, once per press",
       {down(0, UP), up(0.1, UP), down(0.2, LEFT), up(0.3, LEFT), down(0.4, RIGHT), up(0.45, RIGHT), down(0.5, DOWN),
        up(0.6, DOWN), tick(2)},
       "8@0 4@0.2 6@0.4 2@0.5"},
      {"A and Start are Enter and never repeat; the other buttons are nothing",
       {down(0, SDL_CONTROLLER_BUTTON_A), tick(1), up(1, SDL_CONTROLLER_BUTTON_A), down(1.1, SDL_CONTROLLER_BUTTON_START),
        down(1.2, SDL_CONTROLLER_BUTTON_B), down(1.3, SDL_CONTROLLER_BUTTON_X), down(1.4, SDL_CONTROLLER_BUTTON_Y),
        down(1.5, SDL_CONTROLLER_BUTTON_BACK), down(1.6, SDL_CONTROLLER_BUTTON_LEFTSHOULDER), tick(3)},
       "Enter@0 Enter@1.1"},
      {"a held button repeats after the delay, then at the rate",
       {down(0, RIGHT), tick(D - 0.01), tick(D), tick(D + R / 2), tick(D + R), tick(D + 2 * R), up(D + 2.5 * R, RIGHT),
        tick(D + 3 * R)},
       "6@0 6@0.5 6@0.591743 6@0.683486"},
      {"released before the delay: one step",
       {down(0, LEFT), up(0.3, LEFT), tick(0.6), tick(2)},
       "4@0"},
      {"a late look gives one repeat, not the ones it missed",
       {down(0, DOWN), tick(2), tick(2 + R / 2), tick(2 + R)},
       "2@0 2@2 2@2.09174"},
      {"the last direction pushed repeats; releasing the other leaves it",
       {down(0, RIGHT), down(0.2, UP), tick(0.6), tick(0.7), up(0.75, RIGHT), tick(0.7 + R), up(0.8, UP), tick(2)},
       "6@0 8@0.2 8@0.7 8@0.791743"},
      {"the stick within the dead zone, and short of a push, is nothing",
       {axis(0, X, STICK_DEAD_ZONE), axis(0.1, X, STICK_PUSH), axis(0.2, Y, -STICK_PUSH), axis(0.3, X, -9000), tick(2)},
       ""},
      {"past half its travel the stick pushes; it is held until back in the dead zone",
       {axis(0, X, STICK_PUSH + 1), axis(0.1, X, FULL), axis(0.2, X, STICK_DEAD_ZONE + 1), tick(D), axis(0.55, X, STICK_DEAD_ZONE),
        tick(1), axis(1.1, X, FULL), tick(1.2)},
       "6@0 6@0.5 6@1.1"},
      {"wobbling between the dead zone and the push line gives no steps",
       {axis(0, Y, 12000), axis(0.05, Y, 15000), axis(0.1, Y, 11000), axis(0.15, Y, 16000), tick(1)},
       ""},
      {"each way of each axis",
       {axis(0, Y, -FULL), axis(0.1, Y, FULL), axis(0.2, Y, 0), axis(0.3, X, -32768), axis(0.4, X, 0), axis(0.5, X, FULL)},
       "8@0 2@0.1 4@0.3 6@0.5"},
      {"on a diagonal the axis pushed further decides; a change of it is a new push",
       {axis(0, X, 20000), axis(0, Y, 25000), axis(0.1, X, 30000), tick(0.55), tick(0.6)},
       "6@0 2@0 6@0.1 6@0.6"},
      {"the right stick and the triggers are nothing",
       {axis(0, SDL_CONTROLLER_AXIS_RIGHTX, FULL), axis(0.1, SDL_CONTROLLER_AXIS_RIGHTY, FULL),
        axis(0.2, SDL_CONTROLLER_AXIS_TRIGGERLEFT, FULL), axis(0.3, SDL_CONTROLLER_AXIS_TRIGGERRIGHT, FULL), tick(2)},
       ""},
      {"a pad pulled out while held stops repeating; plugged in again its stick starts centred",
       {axis(0, Y, FULL), tick(D), removed(0.55), tick(1), axis(2, X, FULL, 1), tick(2.1)},
       "2@0 2@0.5 6@2"},
      {"two pads: each has its own stick, and removing one leaves the other's repeat",
       {axis(0, X, FULL, 1), down(0.1, UP, 2), axis(0.2, X, 0, 1), removed(0.3, 1), tick(0.6), up(0.65, UP, 2), tick(2)},
       "6@0 8@0.1 8@0.6"},
  };
  // run() returns a std::string, so this compares the characters and not the pointers.
  for (const Case& c : cases) EXPECT_EQ(run(c.steps), c.keys) << c.what;
}

TEST(GamepadKeys, LettingGoStopsTheRepeatAndTheNextMoveIsANewPush) {
  GamepadKeys pad;
  SDL_Event e{};
  e.caxis.type = SDL_CONTROLLERAXISMOTION;
  e.caxis.which = 1;
  e.caxis.axis = SDL_CONTROLLER_AXIS_LEFTX;
  e.caxis.value = FULL;
  EXPECT_EQ(pad.event(e, 0), "6");
  pad.letGo();
  EXPECT_EQ(pad.repeat(1), "");
  // With nothing held the wait is some very large number; the test fixes only that it is over 1000
  // seconds.
  EXPECT_GT(pad.secondsUntilRepeat(1), 1000);
  // The stick has not been back to the centre and is still far past the push line. Without letGo()
  // this would be the same hold going on and would give no key.
  e.caxis.value = FULL - 100;
  EXPECT_EQ(pad.event(e, 2), "6");
}

TEST(GamepadKeys, TellsWhenTheNextRepeatIsDue) {
  GamepadKeys pad;
  EXPECT_GT(pad.secondsUntilRepeat(0), 1000);
  SDL_Event e{};
  e.cbutton.type = SDL_CONTROLLERBUTTONDOWN;
  e.cbutton.which = 1;
  e.cbutton.button = SDL_CONTROLLER_BUTTON_DPAD_LEFT;
  // The press gives its own key at once and sets the first repeat for 10 + D.
  pad.event(e, 10);
  EXPECT_NEAR(pad.secondsUntilRepeat(10.2), D - 0.2, 1e-9);
  // No extra nanosecond here: a repeat is due at its exact time, not only after it.
  EXPECT_EQ(pad.repeat(10 + D), "4");
  EXPECT_NEAR(pad.secondsUntilRepeat(10 + D), R, 1e-9);
  // The repeat is long overdue by now, and the wait is 0 and not a negative number.
  EXPECT_EQ(pad.secondsUntilRepeat(20), 0);
  e.cbutton.type = SDL_CONTROLLERBUTTONUP;
  // Releasing the button cancels the overdue repeat, so it is not given later.
  pad.event(e, 20);
  EXPECT_GT(pad.secondsUntilRepeat(20), 1000);
}

}  // namespace
}  // namespace sq
