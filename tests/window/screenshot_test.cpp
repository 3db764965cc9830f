/*
 * Writes screens to PNG files in a temporary directory and checks the files by decoding them again
 * with libpng. The writers report failure as text: writeScreenshot returns an empty string on
 * success, while writeNumberedScreenshot returns the new file's name and puts its error in a
 * parameter. Each test has its own directory, made before it and removed with its contents after
 * it.
 */
#include "platform/hosts/sdl/screenshot.h"

#include <gtest/gtest.h>
#include <png.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <vector>

#include "platform/present/palette.h"
#include "platform/console/screen.h"

namespace sq {
namespace {

namespace fs = std::filesystem;

struct ScreenshotTest : ::testing::Test {
  fs::path dir;
  std::unique_ptr<Screen> screen = std::make_unique<Screen>();
  void SetUp() override {
    // mkdtemp overwrites the X's in place, so this must be a writable array and not a pointer to a
    // literal.
    char tmpl[] = "/tmp/sq-screenshot-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir = tmpl;
  }
  void TearDown() override { fs::remove_all(dir); }
};

// Reads a PNG back as RGB bytes.
std::vector<png_byte> readRgb(const fs::path& path, int& width, int& height) {
  png_image img{};
  img.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&img, path.c_str())) return {};
  // The format is set after the header is read and before the buffer is sized, because
  // PNG_IMAGE_SIZE depends on it. RGB takes 3 bytes a pixel, 921600 for 640 by 480.
  img.format = PNG_FORMAT_RGB;
  std::vector<png_byte> bytes(PNG_IMAGE_SIZE(img));
  // On failure the result is empty and width and height keep the caller's values.
  if (!png_image_finish_read(&img, nullptr, bytes.data(), 0, nullptr)) return {};
  width = static_cast<int>(img.width);
  height = static_cast<int>(img.height);
  return bytes;
}

TEST_F(ScreenshotTest, GraphicsScreenIsWrittenOnePixelPerPixel) {
  screen->setMode(GRAPHICS_640x480);
  screen->setForeground(12);
  screen->setCursor(30, 80);
  screen->writeText("\xdb");
  const fs::path file = dir / "shot.png";
  ASSERT_EQ(writeScreenshot(*screen, file), "");
  int w = 0, h = 0;
  const auto rgb = readRgb(file, w, h);
  ASSERT_EQ(w, 640);
  ASSERT_EQ(h, 480);
  // Byte offset of the bottom right pixel: (306560 + 639) * 3 = 921597, the last three bytes of
  // the image.
  const std::size_t last = (479 * 640 + 639) * 3;
  EXPECT_EQ(rgb[last], VGA_PALETTE[12].r);
  EXPECT_EQ(rgb[last + 1], VGA_PALETTE[12].g);
  EXPECT_EQ(rgb[last + 2], VGA_PALETTE[12].b);
  EXPECT_EQ(rgb[0], 0);
}

TEST_F(ScreenshotTest, ExistingFileIsNeverReplaced) {
  const fs::path file = dir / "taken.png";
  std::ofstream(file) << "keep";
  EXPECT_NE(writeScreenshot(*screen, file), "");
  std::ifstream in(file);
  std::string content;
  in >> content;
  EXPECT_EQ(content, "keep");
}

TEST_F(ScreenshotTest, NumberedScreenshotsGetNewNames) {
  std::string error;
  const std::string first = writeNumberedScreenshot(*screen, dir, error);
  const std::string second = writeNumberedScreenshot(*screen, dir, error);
  ASSERT_FALSE(first.empty()) << error;
  ASSERT_FALSE(second.empty()) << error;
  EXPECT_NE(first, second);
  int w = 0, h = 0;
  // The returned name is opened as it stands, so it must include the directory.
  EXPECT_FALSE(readRgb(second, w, h).empty());
  EXPECT_EQ(h, 400);  // the text screen
}

TEST_F(ScreenshotTest, UnwritableDirectoryIsReported) {
  // The parent directory does not exist, so this fails whatever rights the user running the test
  // has.
  EXPECT_NE(writeScreenshot(*screen, dir / "missing" / "shot.png"), "");
}

}  // namespace
}  // namespace sq
