/*
 * Turns the screen model into a picture of colour indices. paintFrame sets the frame's size for
 * the mode, fills its pixels, then lays the input cursor over them; dependsOnBlink reads the same
 * cells and cursor to tell whether another phase could alter the result. Nothing is kept between
 * calls: the caller brings the phase and owns the frame.
 */
#include "platform/present/frame.h"

#include <cmath>

#include "platform/console/font.h"

namespace sq {

namespace {

// The cursor is a bar across the bottom of its cell: two pixel rows in
// overwrite mode, the lower half of the cell in insert mode.
constexpr int OVERWRITE_CURSOR_TOP = 14;
constexpr int INSERT_CURSOR_TOP = 8;

void paintTextScreen(const Screen& screen, BlinkPhase phase, Frame& frame) {
  frame.width = Screen::WIDTH;
  frame.height = Screen::TEXT_ROWS * Screen::CELL_HEIGHT;
  for (int row = 1; row <= Screen::TEXT_ROWS; ++row) {
    for (int column = 1; column <= Screen::COLUMNS; ++column) {
      const TextCell& cell = screen.textCell(row, column);
      // Foreground 16-31 is the blinking form of fg - 16; the background
      // shows as background mod 8.
      const std::uint8_t bg = cell.bg & 7;
      // In the off phase a blinking cell is painted wholly in its background: foreground 20 shows
      // as 4, then vanishes.
      const bool hidden = cell.fg >= 16 && !phase.text;
      const std::uint8_t fg = hidden ? bg : cell.fg & 15;
      // Cells count from 1, pixels from 0, and lines are frame.width apart, so the width must be
      // set first. Row 2, column 3 starts at 1 * 16 * 640 + 2 * 8 = 10256.
      std::uint8_t* out = &frame.pixels[(row - 1) * Screen::CELL_HEIGHT * frame.width + (column - 1) * Screen::CELL_WIDTH];
      for (int y = 0; y < Screen::CELL_HEIGHT; ++y, out += frame.width) {
        const std::uint8_t bits = FONT[cell.code][y];
        // The font's high bit is the leftmost pixel.
        for (int x = 0; x < Screen::CELL_WIDTH; ++x) out[x] = (bits >> (7 - x)) & 1 ? fg : bg;
      }
    }
  }
}

void paintCursor(const Screen& screen, BlinkPhase phase, Frame& frame) {
  const InputCursor c = screen.inputCursor();
  if (!c.visible || !phase.cursor) return;
  // The pixel offset below has no bounds check of its own, so a cursor off the grid is not drawn.
  if (c.row < 1 || c.row > screen.rows() || c.column < 1 || c.column > Screen::COLUMNS) return;
  // Drawn in the colour text typed there takes.
  const std::uint8_t colour =
      screen.mode() == TEXT_80x25 ? screen.textCell(c.row, c.column).fg & 15 : screen.foreground() & 15;
  const int top = c.insert ? INSERT_CURSOR_TOP : OVERWRITE_CURSOR_TOP;
  for (int y = top; y < Screen::CELL_HEIGHT; ++y) {
    std::uint8_t* out = &frame.pixels[((c.row - 1) * Screen::CELL_HEIGHT + y) * frame.width + (c.column - 1) * Screen::CELL_WIDTH];
    for (int x = 0; x < Screen::CELL_WIDTH; ++x) out[x] = colour;
  }
}

}  // namespace

BlinkPhase blinkPhaseAt(double seconds) {
  // With a period of 0.5, 0.6 s leaves 0.1 (on) and 0.8 s leaves 0.3 (off).
  const bool on = std::fmod(seconds, BLINK_PERIOD) < BLINK_PERIOD / 2;
  return {on, on};
}

void paintFrame(const Screen& screen, BlinkPhase phase, Frame& frame) {
  if (screen.mode() == TEXT_80x25) {
    paintTextScreen(screen, phase, frame);
  } else {
    frame.width = Screen::WIDTH;
    frame.height = Screen::HEIGHT;
    const std::uint8_t* in = screen.pixels();
    for (int i = 0; i < Screen::WIDTH * Screen::HEIGHT; ++i) frame.pixels[i] = in[i] & 15;
  }
  // Last, since the painting above overwrites every pixel of the picture.
  paintCursor(screen, phase, frame);
}

bool dependsOnBlink(const Screen& screen) {
  // Tested before the mode, because the cursor is drawn over graphics too.
  if (screen.inputCursor().visible) return true;
  if (screen.mode() != TEXT_80x25) return false;
  for (int row = 1; row <= Screen::TEXT_ROWS; ++row)
    for (int column = 1; column <= Screen::COLUMNS; ++column)
      if (screen.textCell(row, column).fg >= 16) return true;
  return false;
}

}  // namespace sq
