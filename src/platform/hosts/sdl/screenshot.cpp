#include "platform/hosts/sdl/screenshot.h"

#include <png.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>
#include <vector>

#include "platform/present/frame.h"
#include "platform/present/palette.h"

namespace sq {

namespace {

struct FileCloser {
  void operator()(std::FILE* f) const { std::fclose(f); }
};

// Writes the frame as an RGB PNG to an already opened file.
std::string writePng(std::FILE* file, const Frame& frame) {
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  if (!png) return "out of memory";
  png_infop info = png_create_info_struct(png);
  if (!info) {
    png_destroy_write_struct(&png, nullptr);
    return "out of memory";
  }
  std::vector<png_byte> row(static_cast<std::size_t>(frame.width) * 3);
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    return "could not write the image";
  }
  png_init_io(png, file);
  png_set_IHDR(png, info, frame.width, frame.height, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  for (int y = 0; y < frame.height; ++y) {
    for (int x = 0; x < frame.width; ++x) {
      const Rgb& c = VGA_PALETTE[frame.at(x, y)];
      row[x * 3] = c.r;
      row[x * 3 + 1] = c.g;
      row[x * 3 + 2] = c.b;
    }
    png_write_row(png, row.data());
  }
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return {};
}

std::string writeNew(const Screen& screen, const std::string& path, bool& existed) {
  existed = false;
  auto frame = std::make_unique<Frame>();
  paintFrame(screen, BlinkPhase{true, false}, *frame);
  // The image is written under a temporary name beside the target and then
  // linked to it: the link fails when the name is taken, so nothing is ever
  // replaced, and the file appears complete or not at all.
  std::string temp = path + ".XXXXXX";
  const int fd = mkstemp(temp.data());
  if (fd < 0) return path + ": " + std::strerror(errno);
  // mkstemp makes the file private; a screenshot gets the usual permissions.
  const mode_t mask = umask(0);
  umask(mask);
  fchmod(fd, 0666 & ~mask);
  std::unique_ptr<std::FILE, FileCloser> file(fdopen(fd, "wb"));
  if (!file) {
    const int e = errno;
    close(fd);
    unlink(temp.c_str());
    return path + ": " + std::strerror(e);
  }
  std::string error = writePng(file.get(), *frame);
  if (std::fflush(file.get()) != 0 && error.empty()) error = std::strerror(errno);
  file.reset();
  if (error.empty() && link(temp.c_str(), path.c_str()) != 0) {
    existed = errno == EEXIST;
    error = std::strerror(errno);
  }
  unlink(temp.c_str());
  return error.empty() ? std::string{} : path + ": " + error;
}

}  // namespace

std::string writeScreenshot(const Screen& screen, const std::string& path) {
  bool existed = false;
  return writeNew(screen, path, existed);
}

std::string writeNumberedScreenshot(const Screen& screen, const std::string& directory, std::string& error) {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &local);
  const std::string base = (directory.empty() ? std::string{} : directory + "/") + "shimmerquestling-" + stamp;
  for (int n = 1; n < 1000; ++n) {
    // Appended piece by piece: a literal put before a temporary string
    // (`"-" + std::to_string(n)`, an insert at its front) makes GCC 12 at -O3
    // warn that the copy may overlap, in a branch for text that lies inside
    // the string itself, which a literal never does: a false positive.
    std::string path = base;
    if (n > 1) {
      path += '-';
      path += std::to_string(n);
    }
    path += ".png";
    bool existed = false;
    error = writeNew(screen, path, existed);
    if (error.empty()) return path;
    if (!existed) return {};
  }
  error = base + ": too many screenshots this second";
  return {};
}

}  // namespace sq
