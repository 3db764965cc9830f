/*
 * Turns a frame of palette indices into window pixels by nearest-pixel scaling. show() asks
 * pictureRect() where the picture sits, keeps tables giving the frame column and row behind each
 * picture pixel, and has draw() paint through them into a staging surface, from which only the
 * changed rectangle goes to the window. A copy of the last frame shown is what the next one is
 * compared with, so it is updated only once a frame has been sent.
 */
#include "platform/hosts/sdl/sdl_picture.h"

#include <SDL.h>

#include <algorithm>

#include "platform/present/palette.h"

namespace sq {

PictureRect pictureRect(int windowWidth, int windowHeight, int frameHeight, bool stretch) {
  const int scale = std::min(windowWidth / Screen::WIDTH, windowHeight / Screen::HEIGHT);
  // Whole scales keep every frame pixel the same size; only a window smaller than one screen gets
  // a fraction below 1.
  const double factor =
      scale >= 1 ? scale : std::min(double(windowWidth) / Screen::WIDTH, double(windowHeight) / Screen::HEIGHT);
  const int width = static_cast<int>(Screen::WIDTH * factor);
  const int height = static_cast<int>((stretch ? Screen::HEIGHT : frameHeight) * factor);
  return {(windowWidth - width) / 2, (windowHeight - height) / 2, width, height};
}

SdlPicture::SdlPicture(SDL_Window* window, bool stretch) : window_(window), stretch_(stretch) {}

SdlPicture::~SdlPicture() {
  if (staging_) SDL_FreeSurface(staging_);
}

bool SdlPicture::show(const Frame& frame, bool full) {
  SDL_Surface* surface = SDL_GetWindowSurface(window_);
  if (!surface) return false;
  // A new staging surface holds no picture yet, so a resize forces a full draw.
  if (!staging_ || staging_->w != surface->w || staging_->h != surface->h) {
    if (staging_) SDL_FreeSurface(staging_);
    staging_ = SDL_CreateRGBSurfaceWithFormat(0, surface->w, surface->h, 32, SDL_PIXELFORMAT_ARGB8888);
    if (!staging_) return false;
    SDL_SetSurfaceBlendMode(staging_, SDL_BLENDMODE_NONE);
    full = true;
  }
  const PictureRect rect = pictureRect(surface->w, surface->h, frame.height, stretch_);
  // The frame height is checked apart from the rectangle: when stretching, a new height leaves the
  // rectangle as it was but makes the row table stale.
  if (!(rect == rect_) || !haveShown_ || shown_->height != frame.height) {
    rect_ = rect;
    columnOf_.resize(rect.width);
    rowOf_.resize(rect.height);
    // With 640 frame columns across 1280 pixels, x = 5 gives column 2. The entries never decrease,
    // which the binary searches below rely on.
    for (int x = 0; x < rect.width; ++x) columnOf_[x] = static_cast<int>(std::int64_t{x} * frame.width / rect.width);
    for (int y = 0; y < rect.height; ++y) rowOf_[y] = static_cast<int>(std::int64_t{y} * frame.height / rect.height);
    full = true;
  }

  SDL_Rect changed;
  if (full) {
    SDL_FillRect(staging_, nullptr, 0xFF000000u);
    draw(frame, 0, 0, frame.width, frame.height);
    changed = {0, 0, staging_->w, staging_->h};
  } else {
    // The frame rows and columns that differ from what is shown.
    int x0 = frame.width, y0 = frame.height, x1 = 0, y1 = 0;
    for (int y = 0; y < frame.height; ++y) {
      const std::uint8_t* now = &frame.pixels[y * frame.width];
      const std::uint8_t* before = &shown_->pixels[y * frame.width];
      if (std::equal(now, now + frame.width, before)) continue;
      y0 = std::min(y0, y);
      y1 = y + 1;
      for (int x = 0; x < frame.width; ++x)
        if (now[x] != before[x]) x0 = std::min(x0, x), x1 = std::max(x1, x + 1);
    }
    // No row differed, so the window already shows this frame.
    if (y1 == 0) return true;
    draw(frame, x0, y0, x1, y1);
    // The picture pixels those frame pixels cover.
    const int left = static_cast<int>(std::lower_bound(columnOf_.begin(), columnOf_.end(), x0) - columnOf_.begin());
    const int right = static_cast<int>(std::lower_bound(columnOf_.begin(), columnOf_.end(), x1) - columnOf_.begin());
    const int top = static_cast<int>(std::lower_bound(rowOf_.begin(), rowOf_.end(), y0) - rowOf_.begin());
    const int bottom = static_cast<int>(std::lower_bound(rowOf_.begin(), rowOf_.end(), y1) - rowOf_.begin());
    // In a shrunk picture the changed columns or rows may have no pixel of their own, which leaves
    // this rectangle empty.
    changed = {rect_.x + left, rect_.y + top, right - left, bottom - top};
  }
  // SDL writes the clipped rectangle back into the destination, so a copy is passed.
  SDL_Rect target = changed;
  SDL_BlitSurface(staging_, &changed, surface, &target);
  SDL_UpdateWindowSurfaceRects(window_, &changed, 1);
  shown_->width = frame.width;
  shown_->height = frame.height;
  std::copy(frame.pixels.begin(), frame.pixels.begin() + frame.width * frame.height, shown_->pixels.begin());
  haveShown_ = true;
  return true;
}

// Draws the picture pixels of frame columns x0..x1-1 and rows y0..y1-1.
void SdlPicture::draw(const Frame& frame, int x0, int y0, int x1, int y1) {
  std::uint32_t colours[16];
  for (int c = 0; c < 16; ++c) colours[c] = argb(c);
  // For a table 0,0,1,1,2,2, columns 1 to 2 exclusive give pixels 2 to 4 exclusive.
  const auto left = std::lower_bound(columnOf_.begin(), columnOf_.end(), x0) - columnOf_.begin();
  const auto right = std::lower_bound(columnOf_.begin(), columnOf_.end(), x1) - columnOf_.begin();
  const auto top = std::lower_bound(rowOf_.begin(), rowOf_.end(), y0) - rowOf_.begin();
  const auto bottom = std::lower_bound(rowOf_.begin(), rowOf_.end(), y1) - rowOf_.begin();
  auto* base = static_cast<std::uint8_t*>(staging_->pixels);
  for (auto y = top; y < bottom; ++y) {
    // The pitch counts bytes, so the row is found before the cast to 32-bit pixels.
    auto* out = reinterpret_cast<std::uint32_t*>(base + (rect_.y + y) * staging_->pitch) + rect_.x;
    const std::uint8_t* in = &frame.pixels[rowOf_[y] * frame.width];
    for (auto x = left; x < right; ++x) out[x] = colours[in[columnOf_[x]]];
  }
}

}  // namespace sq
