// Puts frames on the window: scaled by whole numbers with nearest-neighbour
// sampling, centred on black, drawn into the window's own surface so that a
// change (a blinking character, a moved person) sends only its own pixels
// to the display. Never waits for the display's refresh.
#pragma once
#include <memory>
#include <vector>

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

 private:
  void draw(const Frame& frame, int x0, int y0, int x1, int y1);

  SDL_Window* window_;
  bool stretch_;
  SDL_Surface* staging_ = nullptr;  // 32-bit picture of the whole window
  PictureRect rect_{0, 0, 0, 0};
  std::vector<int> columnOf_, rowOf_;  // frame column / row of each picture pixel
  std::unique_ptr<Frame> shown_ = std::make_unique<Frame>();
  bool haveShown_ = false;
};

}  // namespace sq
