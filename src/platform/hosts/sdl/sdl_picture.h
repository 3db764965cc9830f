// Puts frames on the window: scaled by whole numbers with nearest-neighbour
// sampling, centred on black, so that a change (a blinking character, a
// moved person) sends only its own pixels to the display. On X11 the pixels
// go straight to the window (x11_picture.h); elsewhere they are drawn into
// the window's own surface. Never waits for the display's refresh.
#pragma once
#include <cstdint>
#include <memory>
#include <vector>

#include "platform/hosts/sdl/x11_picture.h"
#include "platform/present/frame.h"

struct SDL_Window;
struct SDL_Surface;

namespace sq {

struct PictureRect {
  int x, y, width, height;
  bool operator==(const PictureRect&) const = default;
};

// Where a frame of `frameHeight` rows (480 graphics, 400 text) goes in a
// window of `windowWidth` x `windowHeight` pixels: the 4:3 screen at the
// largest whole scale that fits (or shrunk to fit a window smaller than one
// screen), centred; the text screen inside it at its own shape, or stretched
// to the full 4:3 area with `stretch`.
PictureRect pictureRect(int windowWidth, int windowHeight, int frameHeight, bool stretch);

class SdlPicture {
 public:
  SdlPicture(SDL_Window* window, bool stretch);
  ~SdlPicture();
  SdlPicture(const SdlPicture&) = delete;
  SdlPicture& operator=(const SdlPicture&) = delete;

  // Shows the frame. With `full`, or when the window or the frame's shape
  // changed, the whole window is redrawn; otherwise only what differs from
  // the frame shown before. False when the window has no surface to draw on.
  bool show(const Frame& frame, bool full);
  // False when the window has nothing to draw on (SDL's error says why).
  bool ready() const;

 private:
  void draw(const Frame& frame, int x0, int y0, int x1, int y1);

  SDL_Window* window_;
  bool stretch_;
  std::unique_ptr<X11Picture> x11_;  // null: drawn into SDL's window surface
  SDL_Surface* staging_ = nullptr;  // 32-bit picture of a window whose surface is not 32-bit
  SDL_Surface* target_ = nullptr;   // the surface drawn into
  SDL_Surface* surface_ = nullptr;  // the window's surface the colours were mapped for
  int windowWidth_ = 0, windowHeight_ = 0;
  std::uint32_t colours_[16] = {};  // the palette as pixels of what is drawn into
  PictureRect rect_{0, 0, 0, 0};
  std::vector<int> columnOf_, rowOf_;  // frame column / row of each picture pixel
  std::unique_ptr<Frame> shown_ = std::make_unique<Frame>();
  bool haveShown_ = false;
};

}  // namespace sq
