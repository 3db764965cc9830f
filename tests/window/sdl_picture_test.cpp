#include "platform/hosts/sdl/sdl_picture.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include "platform/present/palette.h"

namespace sq {
namespace {

struct LayoutCase {
  const char* name;
  int windowWidth, windowHeight, frameHeight;
  bool stretch;
  // Left, top, width, height. A 1400x1000 window holds 640x480 twice, so 1280x960 goes at (1400 -
  // 1280) / 2 = 60 and (1000 - 960) / 2 = 20.
  PictureRect rect;
};

const LayoutCase CASES[] = {
    {"graphics at scale 1", 640, 480, 480, false, {0, 0, 640, 480}},
    {"text letterboxed at scale 1", 640, 480, 400, false, {0, 40, 640, 400}},
    {"text stretched to 4:3", 640, 480, 400, true, {0, 0, 640, 480}},
    {"largest whole scale that fits, centred", 1400, 1000, 480, false, {60, 20, 1280, 960}},
    {"wide window: height decides", 3000, 1000, 480, false, {860, 20, 1280, 960}},
    {"text at scale 2 in the same window", 1400, 1000, 400, false, {60, 100, 1280, 800}},
    {"smaller than one screen: shrunk to fit", 320, 480, 480, false, {0, 120, 320, 240}},
};

TEST(PictureRect, ScreenIsScaledByWholeNumbersAndCentred) {
  // EXPECT_EQ carries on after a mismatch, so one run reports every failing row by its name.
  for (const LayoutCase& c : CASES)
    EXPECT_EQ(pictureRect(c.windowWidth, c.windowHeight, c.frameHeight, c.stretch), c.rect) << c.name;
}

// The picture drawn into SDL's window surface, as on a display that is not
// X11 (SDL's dummy video driver keeps a 32-bit surface of its own, which
// the test reads back).
class SurfacePicture : public ::testing::Test {
 protected:
  void SetUp() override {
    SDL_SetHint(SDL_HINT_VIDEODRIVER, "dummy");
    ASSERT_EQ(SDL_Init(SDL_INIT_VIDEO), 0) << SDL_GetError();
    window_ = SDL_CreateWindow("picture", 0, 0, 1400, 1000, 0);
    ASSERT_NE(window_, nullptr) << SDL_GetError();
  }
  void TearDown() override {
    if (window_) SDL_DestroyWindow(window_);
    SDL_Quit();
  }
  // The surface's pixel at (x, y) as the VGA colour it shows, or -1.
  int colourAt(int x, int y) {
    SDL_Surface* surface = SDL_GetWindowSurface(window_);
    const auto* row = static_cast<const std::uint8_t*>(surface->pixels) + y * surface->pitch;
    std::uint32_t pixel = reinterpret_cast<const std::uint32_t*>(row)[x];
    Uint8 r, g, b;
    SDL_GetRGB(pixel, surface->format, &r, &g, &b);
    for (int c = 0; c < 16; ++c)
      if (VGA_PALETTE[c].r == r && VGA_PALETTE[c].g == g && VGA_PALETTE[c].b == b) return c;
    return -1;
  }
  void paint(int x, int y, int colour) {
    SDL_Surface* surface = SDL_GetWindowSurface(window_);
    auto* row = static_cast<std::uint8_t*>(surface->pixels) + y * surface->pitch;
    reinterpret_cast<std::uint32_t*>(row)[x] =
        SDL_MapRGB(surface->format, VGA_PALETTE[colour].r, VGA_PALETTE[colour].g, VGA_PALETTE[colour].b);
  }
  SDL_Window* window_ = nullptr;
};

TEST_F(SurfacePicture, ScaledCentredOnBlackAndAChangeRedrawsOnlyItself) {
  SdlPicture picture(window_, false);
  ASSERT_TRUE(picture.ready());
  auto frame = std::make_unique<Frame>();
  for (int y = 0; y < frame->height; ++y)
    for (int x = 0; x < frame->width; ++x)
      frame->pixels[y * frame->width + x] = static_cast<std::uint8_t>((x / 8 + y) % 15 + 1);
  ASSERT_TRUE(picture.show(*frame, true));
  // At scale 2 in 1400x1000 the picture is at (60, 20): each frame pixel a 2x2 block, black around.
  struct Probe {
    int x, y;  // frame pixel
  } probes[] = {{0, 0}, {639, 0}, {0, 479}, {639, 479}, {317, 211}};
  for (const Probe& p : probes)
    for (int dy = 0; dy < 2; ++dy)
      for (int dx = 0; dx < 2; ++dx)
        EXPECT_EQ(colourAt(60 + 2 * p.x + dx, 20 + 2 * p.y + dy), frame->at(p.x, p.y)) << p.x << "," << p.y;
  for (const Probe& border : {Probe{0, 0}, Probe{59, 500}, Probe{1340, 500}, Probe{700, 19}, Probe{700, 980}})
    EXPECT_EQ(colourAt(border.x, border.y), 0) << "border at " << border.x << "," << border.y;

  // A pixel of the window scribbled on outside the change stays as it is
  // when only the change is drawn; a full picture draws it again.
  paint(60, 20, 15);
  frame->pixels[211 * frame->width + 317] = 0;
  ASSERT_TRUE(picture.show(*frame, false));
  EXPECT_EQ(colourAt(60 + 2 * 317, 20 + 2 * 211), 0);
  EXPECT_EQ(colourAt(60 + 2 * 317 + 1, 20 + 2 * 211 + 1), 0);
  EXPECT_EQ(colourAt(60, 20), 15);
  ASSERT_TRUE(picture.show(*frame, true));
  EXPECT_EQ(colourAt(60, 20), frame->at(0, 0));
}

}  // namespace
}  // namespace sq
