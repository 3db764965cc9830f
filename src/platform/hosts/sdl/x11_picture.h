// Puts picture pixels straight into a window on X11, a band of rows at a
// time, so that the program keeps no picture of the whole window: SDL's
// window surface is one (5 MB of shared memory at scale 2, every page of it
// touched by the first picture), and the window is redrawn from the frame
// anyway whenever the display loses its contents.
#pragma once
#include <cstdint>
#include <memory>
#include <vector>

struct SDL_Window;

namespace sq {

// An 8-bit channel's value as the bits of a visual's channel mask, scaled to
// the mask's width (a 10-bit channel of a deep display, a 5-bit one).
std::uint32_t channelPixel(std::uint8_t value, unsigned long mask);

class X11Picture {
 public:
  // Rows sent in one request: at scale 2, 1280 pixels wide, 80 kB.
  static constexpr int BAND_ROWS = 16;

  // Null when the window is not on X11, or its visual is not true (or
  // direct) colour with 32-bit pixels, which every current X server gives;
  // the caller then draws into SDL's window surface.
  static std::unique_ptr<X11Picture> open(SDL_Window* window);
  ~X11Picture();
  X11Picture(const X11Picture&) = delete;
  X11Picture& operator=(const X11Picture&) = delete;

  // The pixel value of the console's colour in the window's visual.
  std::uint32_t pixel(int colour) const { return colours_[colour & 15]; }
  // Room for `rows` rows (at most BAND_ROWS) of `width` pixels, to fill
  // row after row and then send with put().
  std::uint32_t* band(int width, int rows);
  // Sends the band last asked for to the window at (x, y).
  void put(int x, int y, int width, int rows);
  // Paints a rectangle of the window black.
  void black(int x, int y, int width, int height);
  // Waits until the display has drawn everything sent.
  void finish();

 private:
  X11Picture() = default;

  struct Connection;
  std::unique_ptr<Connection> x_;
  std::uint32_t colours_[16] = {};
  std::vector<std::uint32_t> band_;
};

}  // namespace sq
