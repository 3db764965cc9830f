// The picture of the screen in force, one colour index per pixel: what the
// window shows and what a screenshot holds. The graphics screen is its own
// 640x480 pixels; the text screen is its 80x25 cells painted with the font
// (640x400).
#pragma once
#include <array>
#include <cstdint>

#include "platform/console/screen.h"

namespace sq {

// Blinking text (foreground 16-31) and the line-input cursor blink with this
// period, in seconds: about 2 Hz.
inline constexpr double BLINK_PERIOD = 0.5;

// The parts of the picture that come and go with the blink.
struct BlinkPhase {
  bool text = true;    // blinking text shows its foreground
  bool cursor = true;  // the line-input cursor is drawn
  bool operator==(const BlinkPhase&) const = default;
};

// The phase at a time in seconds: visible in the first half of each period.
BlinkPhase blinkPhaseAt(double seconds);

struct Frame {
  int width = Screen::WIDTH;
  int height = Screen::HEIGHT;
  std::array<std::uint8_t, Screen::WIDTH * Screen::HEIGHT> pixels{};  // width x height used
  std::uint8_t at(int x, int y) const { return pixels[y * width + x]; }
};

// Paints the screen in force into `frame` (colour indices 0-15).
void paintFrame(const Screen& screen, BlinkPhase phase, Frame& frame);

// True when the picture of this screen depends on the blink phase (blinking
// text on the text screen, or a visible line-input cursor).
bool dependsOnBlink(const Screen& screen);

}  // namespace sq
