/*
 * Sends 32-bit pixels to an X11 window through Xlib, with no SDL surface between. open() works out
 * the palette for the window's visual, or gives null when the window does not suit, and the caller
 * then draws another way. For each block the caller fills the buffer from band() and passes the
 * same size to put(); finish() closes the picture. Without SDL's X11 driver, open() gives null.
 */
#include "platform/hosts/sdl/x11_picture.h"

#include <SDL.h>
#include <SDL_syswm.h>

#include <bit>

#include "platform/present/palette.h"

namespace sq {

// Scales 0..255 to the mask's width, rounding to nearest, and shifts it into place. For 170 and
// mask 0xF800: 5 bits, top 31, (5270 + 127) / 255 = 21, shifted by 11 to 0xA800.
std::uint32_t channelPixel(std::uint8_t value, unsigned long mask) {
  if (mask == 0) return 0;
  const int shift = std::countr_zero(mask);
  const int bits = std::popcount(mask);
  const std::uint64_t top = (std::uint64_t{1} << bits) - 1;
  return static_cast<std::uint32_t>(((value * top + 127) / 255) << shift);
}

#if defined(SDL_VIDEO_DRIVER_X11)

// The display and window are borrowed from SDL; only the graphics context is freed here.
struct X11Picture::Connection {
  Display* display = nullptr;
  Window window = 0;
  Visual* visual = nullptr;
  int depth = 0;
  GC gc = nullptr;
};

namespace {

// True when images of this depth travel as 32-bit pixels.
bool thirtyTwoBitPixels(Display* display, int depth) {
  int count = 0;
  XPixmapFormatValues* formats = XListPixmapFormats(display, &count);
  bool found = false;
  for (int i = 0; i < count; ++i)
    if (formats[i].depth == depth) found = formats[i].bits_per_pixel == 32;
  if (formats) XFree(formats);
  return found;
}

}  // namespace

std::unique_ptr<X11Picture> X11Picture::open(SDL_Window* window) {
  SDL_SysWMinfo info;
  // SDL needs the version filled in before it will answer the query.
  SDL_VERSION(&info.version);
  if (!SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11) return nullptr;
  Display* display = info.info.x11.display;
  XWindowAttributes attributes;
  if (!XGetWindowAttributes(display, info.info.x11.window, &attributes)) return nullptr;
  Visual* visual = attributes.visual;
  // SDL gives a direct-colour visual an identity colour map, so its pixels
  // are made as a true-colour visual's are.
  const bool direct = visual->c_class == TrueColor || visual->c_class == DirectColor;
  if (!direct || !thirtyTwoBitPixels(display, attributes.depth)) return nullptr;
  std::unique_ptr<X11Picture> picture(new X11Picture);
  picture->x_ = std::make_unique<Connection>();
  Connection& x = *picture->x_;
  x.display = display;
  x.window = info.info.x11.window;
  x.visual = visual;
  x.depth = attributes.depth;
  x.gc = XCreateGC(display, x.window, 0, nullptr);
  if (!x.gc) return nullptr;
  for (int c = 0; c < 16; ++c) {
    const Rgb& rgb = VGA_PALETTE[c];
    picture->colours_[c] = channelPixel(rgb.r, visual->red_mask) | channelPixel(rgb.g, visual->green_mask) |
                           channelPixel(rgb.b, visual->blue_mask);
  }
  // The foreground stays at palette entry 0, so black() can fill without setting it.
  XSetForeground(display, x.gc, picture->colours_[0]);
  return picture;
}

X11Picture::~X11Picture() {
  if (x_ && x_->gc) XFreeGC(x_->display, x_->gc);
}

// The buffer is reused without clearing, so the caller must write every pixel, and the pointer
// holds only until the next call.
std::uint32_t* X11Picture::band(int width, int rows) {
  band_.resize(static_cast<std::size_t>(width) * rows);
  return band_.data();
}

void X11Picture::put(int x, int y, int width, int rows) {
  // The image only borrows the band: it is never given to XDestroyImage.
  XImage image{};
  image.width = width;
  image.height = rows;
  image.format = ZPixmap;
  image.data = reinterpret_cast<char*>(band_.data());
  // The pixels are in this machine's byte order; Xlib swaps them if the server's differs.
  image.byte_order = std::endian::native == std::endian::little ? LSBFirst : MSBFirst;
  image.bitmap_unit = 32;
  image.bitmap_bit_order = image.byte_order;
  image.bitmap_pad = 32;
  image.depth = x_->depth;
  image.bytes_per_line = width * 4;
  image.bits_per_pixel = 32;
  image.red_mask = x_->visual->red_mask;
  image.green_mask = x_->visual->green_mask;
  image.blue_mask = x_->visual->blue_mask;
  // Sets up the image functions XPutImage needs, and fails on inconsistent fields, in which case
  // nothing is sent.
  if (!XInitImage(&image)) return;
  XPutImage(x_->display, x_->window, x_->gc, &image, 0, 0, x, y, static_cast<unsigned>(width),
            static_cast<unsigned>(rows));
}

void X11Picture::black(int x, int y, int width, int height) {
  XFillRectangle(x_->display, x_->window, x_->gc, x, y, static_cast<unsigned>(width), static_cast<unsigned>(height));
}

// Waits until the server has handled the requests, so pictures cannot pile up unsent; False keeps
// the queued events.
void X11Picture::finish() { XSync(x_->display, False); }

#else

struct X11Picture::Connection {};
std::unique_ptr<X11Picture> X11Picture::open(SDL_Window*) { return nullptr; }
X11Picture::~X11Picture() = default;
std::uint32_t* X11Picture::band(int, int) { return nullptr; }
void X11Picture::put(int, int, int, int) {}
void X11Picture::black(int, int, int, int) {}
void X11Picture::finish() {}

#endif

}  // namespace sq
