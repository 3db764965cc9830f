/*
 * Turns a frame of palette indices into window pixels and sends as little as it can. show() picks
 * the destination, rebuilds the cached colours and the column and row tables when what they derive
 * from has changed, then redraws everything or just the box that differs from the copy of the last
 * frame. draw() reads those tables, so it must run after show() has set them up. A show() that
 * returns false leaves the kept copy as it was.
 */
#include "platform/hosts/sdl/sdl_picture.h"

#include <SDL.h>

#include <algorithm>

#include "platform/present/palette.h"

namespace sq {

PictureRect pictureRect(int windowWidth, int windowHeight, int frameHeight, bool stretch) {
  const int scale = std::min(windowWidth / Screen::WIDTH, windowHeight / Screen::HEIGHT);
  // The whole scale is 0 when the window is smaller than the screen either way; a fraction then
  // takes over. If the screen is 640x480, a 1920x1080 window gives min(3, 2) = 2, and 400 text
  // rows land at (320, 140) as 1280x800.
  const double factor =
      scale >= 1 ? scale : std::min(double(windowWidth) / Screen::WIDTH, double(windowHeight) / Screen::HEIGHT);
  const int width = static_cast<int>(Screen::WIDTH * factor);
  const int height = static_cast<int>((stretch ? Screen::HEIGHT : frameHeight) * factor);
  return {(windowWidth - width) / 2, (windowHeight - height) / 2, width, height};
}

SdlPicture::SdlPicture(SDL_Window* window, bool stretch)
    : window_(window), stretch_(stretch), x11_(X11Picture::open(window)) {}

SdlPicture::~SdlPicture() {
  // Only the staging copy is owned here; the window's surface belongs to SDL.
  if (staging_) SDL_FreeSurface(staging_);
}

bool SdlPicture::ready() const { return x11_ || SDL_GetWindowSurface(window_); }

bool SdlPicture::show(const Frame& frame, bool full) {
  // On X11 the pixels go to the window a band at a time (x11_picture.h).
  // Elsewhere they are drawn into SDL's window surface: a surface of 32-bit
  // pixels directly, any other depth through a 32-bit copy converted as it
  // is sent.
  SDL_Surface* surface = nullptr;
  int width = 0, height = 0;
  if (x11_) {
    SDL_GetWindowSize(window_, &width, &height);
    target_ = nullptr;
  } else {
    surface = SDL_GetWindowSurface(window_);
    if (!surface) return false;
    width = surface->w;
    height = surface->h;
    target_ = surface;
    if (surface->format->BytesPerPixel != 4) {
      // A new staging copy holds nothing of the picture yet, so it forces a full draw.
      if (!staging_ || staging_->w != width || staging_->h != height) {
        if (staging_) SDL_FreeSurface(staging_);
        staging_ = SDL_CreateRGBSurfaceWithFormat(0, width, height, 32, SDL_PIXELFORMAT_ARGB8888);
        if (!staging_) return false;
        // The format has an alpha channel, for which SDL blends by default; the blit must be a
        // plain copy.
        SDL_SetSurfaceBlendMode(staging_, SDL_BLENDMODE_NONE);
        full = true;
      }
      target_ = staging_;
    }
  }
  // The window's surface is made anew when the window is resized.
  if (surface != surface_ || width != windowWidth_ || height != windowHeight_) {
    surface_ = surface;
    windowWidth_ = width;
    windowHeight_ = height;
    for (int c = 0; c < 16; ++c)
      colours_[c] = x11_ ? x11_->pixel(c)
                         : SDL_MapRGB(target_->format, VGA_PALETTE[c].r, VGA_PALETTE[c].g, VGA_PALETTE[c].b);
    full = true;
  }
  const PictureRect rect = pictureRect(width, height, frame.height, stretch_);
  // The height is compared as well because with stretching a 400-row and a 480-row frame fill the
  // same rectangle but need different row tables.
  if (!(rect == rect_) || !haveShown_ || shown_->height != frame.height) {
    rect_ = rect;
    columnOf_.resize(rect.width);
    rowOf_.resize(rect.height);
    // The division rounds down, so at scale 2 picture columns 0 and 1 show frame column 0. The
    // tables never decrease, which the binary searches below rely on.
    for (int x = 0; x < rect.width; ++x) columnOf_[x] = static_cast<int>(std::int64_t{x} * frame.width / rect.width);
    for (int y = 0; y < rect.height; ++y) rowOf_[y] = static_cast<int>(std::int64_t{y} * frame.height / rect.height);
    full = true;
  }

  SDL_Rect changed;
  if (full) {
    // Black around the picture; the picture's own pixels are all drawn below.
    const SDL_Rect around[] = {{0, 0, width, rect_.y},
                               {0, rect_.y + rect_.height, width, height - rect_.y - rect_.height},
                               {0, rect_.y, rect_.x, rect_.height},
                               {rect_.x + rect_.width, rect_.y, width - rect_.x - rect_.width, rect_.height}};
    for (const SDL_Rect& r : around) {
      if (r.w <= 0 || r.h <= 0) continue;
      if (x11_)
        x11_->black(r.x, r.y, r.w, r.h);
      else
        SDL_FillRect(target_, &r, colours_[0]);
    }
    draw(frame, 0, 0, frame.width, frame.height);
    changed = {0, 0, width, height};
  } else {
    // The frame rows and columns that differ from what is shown.
    int x0 = frame.width, y0 = frame.height, x1 = 0, y1 = 0;
    // Grows a half-open box around the differences: a change in columns 8 to 15 of rows 16 to 31
    // ends as x0 = 8, x1 = 16, y0 = 16, y1 = 32. y1 stays 0 when no row differs.
    for (int y = 0; y < frame.height; ++y) {
      const std::uint8_t* now = &frame.pixels[y * frame.width];
      const std::uint8_t* before = &shown_->pixels[y * frame.width];
      if (std::equal(now, now + frame.width, before)) continue;
      y0 = std::min(y0, y);
      y1 = y + 1;
      for (int x = 0; x < frame.width; ++x)
        if (now[x] != before[x]) x0 = std::min(x0, x), x1 = std::max(x1, x + 1);
    }
    if (y1 == 0) return true;
    draw(frame, x0, y0, x1, y1);
    // The picture pixels those frame pixels cover.
    const int left = static_cast<int>(std::lower_bound(columnOf_.begin(), columnOf_.end(), x0) - columnOf_.begin());
    // Searching for the exclusive end gives the first picture column past the change: at scale 2,
    // frame columns 8 to 15 become picture columns 16 to 31.
    const int right = static_cast<int>(std::lower_bound(columnOf_.begin(), columnOf_.end(), x1) - columnOf_.begin());
    const int top = static_cast<int>(std::lower_bound(rowOf_.begin(), rowOf_.end(), y0) - rowOf_.begin());
    const int bottom = static_cast<int>(std::lower_bound(rowOf_.begin(), rowOf_.end(), y1) - rowOf_.begin());
    changed = {rect_.x + left, rect_.y + top, right - left, bottom - top};
  }
  if (x11_) {
    x11_->finish();
  } else {
    if (target_ == staging_) {
      // SDL writes the clipped rectangle back into the destination argument, so a copy keeps
      // `changed` intact for the update.
      SDL_Rect into = changed;
      SDL_BlitSurface(staging_, &changed, surface, &into);
    }
    SDL_UpdateWindowSurfaceRects(window_, &changed, 1);
  }
  shown_->width = frame.width;
  shown_->height = frame.height;
  // The pixels are copied, so the caller may repaint its frame before the next call.
  std::copy(frame.pixels.begin(), frame.pixels.begin() + frame.width * frame.height, shown_->pixels.begin());
  haveShown_ = true;
  return true;
}

// Draws the picture pixels of frame columns x0..x1-1 and rows y0..y1-1: into
// the surface drawn into, or to the X11 window a band of rows at a time.
void SdlPicture::draw(const Frame& frame, int x0, int y0, int x1, int y1) {
  const int left = static_cast<int>(std::lower_bound(columnOf_.begin(), columnOf_.end(), x0) - columnOf_.begin());
  const int right = static_cast<int>(std::lower_bound(columnOf_.begin(), columnOf_.end(), x1) - columnOf_.begin());
  const int top = static_cast<int>(std::lower_bound(rowOf_.begin(), rowOf_.end(), y0) - rowOf_.begin());
  const int bottom = static_cast<int>(std::lower_bound(rowOf_.begin(), rowOf_.end(), y1) - rowOf_.begin());
  const int width = right - left;
  // A shrunk picture skips frame columns: at half size the table runs 0, 2, 4, so a change in
  // column 3 alone covers no picture pixel.
  if (width <= 0) return;
  const auto drawRow = [&](std::uint32_t* out, int y) {
    // Here y counts from the top of the picture, not of the window, and each frame pixel must be
    // below 16 to index the colours.
    const std::uint8_t* in = &frame.pixels[rowOf_[y] * frame.width];
    for (int x = left; x < right; ++x) *out++ = colours_[in[columnOf_[x]]];
  };
  if (x11_) {
    for (int y = top; y < bottom; y += X11Picture::BAND_ROWS) {
      const int rows = std::min(X11Picture::BAND_ROWS, bottom - y);
      std::uint32_t* band = x11_->band(width, rows);
      for (int r = 0; r < rows; ++r) drawRow(band + static_cast<std::size_t>(r) * width, y + r);
      x11_->put(rect_.x + left, rect_.y + y, width, rows);
    }
    return;
  }
  auto* base = static_cast<std::uint8_t*>(target_->pixels);
  // The pitch is in bytes and may exceed the row's pixels, so the row is found in bytes before the
  // cast and the column in pixels after it.
  for (int y = top; y < bottom; ++y)
    drawRow(reinterpret_cast<std::uint32_t*>(base + (rect_.y + y) * target_->pitch) + rect_.x + left, y);
}

}  // namespace sq
