// A test tool for the window tests. It compares what the window shows (read
// from the X server) or what a screenshot holds with the pixels a scene must
// have, computed here from the font table and the VGA colour values; and it
// closes a window the way a window manager's close button does.
//
//   window_probe check SCENE png FILE      the screenshot, one pixel per pixel
//   window_probe check SCENE window ID     the window, at any whole scale
//   window_probe close ID                  sends WM_DELETE_WINDOW
//   window_probe capture ID FILE           writes what the window shows as a PNG
//   window_probe blink ID ROW COLUMN       watches a text cell for 2 s and prints
//                                          how often it changed between lit and
//                                          black
//   window_probe icon ID FILE              the window's icon (_NET_WM_ICON) is the
//                                          PNG's image, pixel for pixel
//   window_probe board FILE                a screenshot of a fresh standard board:
//                                          every cell of rows 1-29 is blank, a wall,
//                                          a crystal or the person on its start
//                                          cell, and row 30 the status line
//   window_probe daily DATE FILE           a screenshot of the board of DATE
//                                          (YYYY-MM-DD), cell for cell as the
//                                          game draws it on the headless host
//
// Scenes: "title" (the title screen, written out here cell by cell) and
// "help" or "help:TEXT" (the help screen as the game's own model lays it
// out, with TEXT typed at its prompt).
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <png.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "app/program_flow.h"
#include "platform/console/calendar.h"
#include "platform/console/console.h"
#include "platform/console/failure.h"
#include "platform/console/font.h"
#include "platform/hosts/headless/headless_host.h"
#include "platform/files/posix_file_store.h"

namespace {

using Rgb = std::uint32_t;  // 0xRRGGBB

// The VGA colours, written out again here so that a wrong palette in the
// program cannot agree with itself.
constexpr Rgb VGA[16] = {0x000000, 0x0000AA, 0x00AA00, 0x00AAAA, 0xAA0000, 0xAA00AA, 0xAA5500, 0xAAAAAA,
                         0x555555, 0x5555FF, 0x55FF55, 0x55FFFF, 0xFF5555, 0xFF55FF, 0xFFFF55, 0xFFFFFF};

struct Image {
  int width = 0, height = 0;
  std::vector<Rgb> pixels;
  Rgb at(int x, int y) const { return pixels[y * width + x]; }
};

struct Cell {
  unsigned char code = ' ';
  int fg = 7, bg = 0;
  bool cursor = false;  // the line-input cursor may stand here
};

// The text screen a scene must show.
struct Scene {
  Cell cells[25][80];
};

void put(Scene& s, int row, int column, const std::string& text, int fg) {
  for (std::size_t i = 0; i < text.size(); ++i) s.cells[row - 1][column - 1 + i] = {static_cast<unsigned char>(text[i]), fg, 0};
}

Scene titleScene() {
  Scene s;
  put(s, 10, 35, "Shimmerquestling!", 4);
  put(s, 11, 42, "2", 30);  // blinking yellow
  put(s, 16, 30, "A crystal hunt against the clock", 5);
  return s;
}

// The help screen as the game draws it: the real game logic on the headless
// host, past the title and into help, stopped while it waits at help's prompt.
Scene helpScene(const std::string& typed) {
  sq::HeadlessHost host;
  host.typeAt(3, "xH" + typed);
  host.setIdleLimit(1);
  sq::Console console(host);
  sq::PosixFileStore currentDirectory;  // never reached: the run stops at help
  try {
    sq::runGame(console, currentDirectory);
  } catch (const sq::HostStop&) {
  }
  const sq::Screen& screen = console.screen();
  Scene s;
  for (int r = 1; r <= 25; ++r)
    for (int c = 1; c <= 80; ++c) {
      const sq::TextCell& t = screen.textCell(r, c);
      s.cells[r - 1][c - 1] = {t.code, t.fg, t.bg};
    }
  const sq::InputCursor cursor = screen.inputCursor();
  if (!cursor.visible) {
    std::cerr << "help scene: the game is not waiting at a line input\n";
    std::exit(2);
  }
  s.cells[cursor.row - 1][cursor.column - 1].cursor = true;
  return s;
}

// The 8x16 pixels a cell may show: its glyph, plus the blinking text's hidden
// phase and the cursor's bar where they apply.
std::vector<std::vector<Rgb>> cellVariants(const Cell& cell) {
  auto paint = [&](bool textShown, bool cursorShown) {
    std::vector<Rgb> px(8 * 16);
    const Rgb bg = VGA[cell.bg & 7];
    const Rgb fg = textShown ? VGA[cell.fg & 15] : bg;
    for (int y = 0; y < 16; ++y)
      for (int x = 0; x < 8; ++x) px[y * 8 + x] = sq::glyphPixel(cell.code, x, y) ? fg : bg;
    if (cursorShown)
      for (int y = 14; y < 16; ++y)
        for (int x = 0; x < 8; ++x) px[y * 8 + x] = VGA[cell.fg & 15];
    return px;
  };
  std::vector<std::vector<Rgb>> v{paint(true, false)};
  if (cell.fg >= 16) v.push_back(paint(false, false));
  if (cell.cursor) v.push_back(paint(true, true));
  return v;
}

// Compares the image with the scene: the text screen at `scale` with its top
// left at (left, top), black everywhere else. Returns the number of cells
// that differ, naming the first few.
int compare(const Image& img, const Scene& scene, int scale, int left, int top) {
  int bad = 0;
  for (int r = 0; r < 25; ++r)
    for (int c = 0; c < 80; ++c) {
      const auto variants = cellVariants(scene.cells[r][c]);
      bool matched = false;
      for (const auto& v : variants) {
        bool same = true;
        for (int y = 0; y < 16 * scale && same; ++y)
          for (int x = 0; x < 8 * scale && same; ++x)
            same = img.at(left + c * 8 * scale + x, top + r * 16 * scale + y) == v[(y / scale) * 8 + x / scale];
        if (same) matched = true;
      }
      if (!matched && ++bad <= 5)
        std::cerr << "cell at row " << r + 1 << ", column " << c + 1 << " differs (expected code "
                  << int(scene.cells[r][c].code) << ", colour " << scene.cells[r][c].fg << ")\n";
    }
  // Outside the picture: black.
  int stray = 0;
  for (int y = 0; y < img.height; ++y)
    for (int x = 0; x < img.width; ++x) {
      const bool inside = x >= left && x < left + 640 * scale && y >= top && y < top + 400 * scale;
      if (!inside && img.at(x, y) != 0 && ++stray == 1)
        std::cerr << "pixel (" << x << ", " << y << ") outside the picture is not black\n";
    }
  return bad + (stray ? 1 : 0);
}

Image readPng(const std::string& path) {
  Image img;
  png_image png{};
  png.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&png, path.c_str())) {
    std::cerr << path << ": " << png.message << "\n";
    std::exit(2);
  }
  png.format = PNG_FORMAT_RGB;
  std::vector<png_byte> bytes(PNG_IMAGE_SIZE(png));
  if (!png_image_finish_read(&png, nullptr, bytes.data(), 0, nullptr)) {
    std::cerr << path << ": " << png.message << "\n";
    std::exit(2);
  }
  img.width = static_cast<int>(png.width);
  img.height = static_cast<int>(png.height);
  for (std::size_t i = 0; i + 2 < bytes.size(); i += 3)
    img.pixels.push_back((Rgb{bytes[i]} << 16) | (Rgb{bytes[i + 1]} << 8) | bytes[i + 2]);
  return img;
}

Display* openDisplay() {
  Display* d = XOpenDisplay(nullptr);
  if (!d) {
    std::cerr << "cannot open the X display\n";
    std::exit(2);
  }
  return d;
}

Image readWindow(Window id) {
  Display* d = openDisplay();
  XWindowAttributes attrs{};
  XGetWindowAttributes(d, id, &attrs);
  XImage* x = XGetImage(d, id, 0, 0, attrs.width, attrs.height, AllPlanes, ZPixmap);
  if (!x) {
    std::cerr << "cannot read window " << id << "\n";
    std::exit(2);
  }
  Image img;
  img.width = attrs.width;
  img.height = attrs.height;
  auto channel = [](unsigned long pixel, unsigned long mask) {
    int shift = 0;
    while (mask && !(mask & 1)) mask >>= 1, ++shift;
    return static_cast<Rgb>(((pixel >> shift) & mask) * 255 / (mask ? mask : 1));
  };
  for (int y = 0; y < img.height; ++y)
    for (int xx = 0; xx < img.width; ++xx) {
      const unsigned long p = XGetPixel(x, xx, y);
      img.pixels.push_back((channel(p, x->red_mask) << 16) | (channel(p, x->green_mask) << 8) |
                           channel(p, x->blue_mask));
    }
  XDestroyImage(x);
  XCloseDisplay(d);
  return img;
}

int closeWindow(Window id) {
  Display* d = openDisplay();
  XEvent e{};
  e.xclient.type = ClientMessage;
  e.xclient.window = id;
  e.xclient.message_type = XInternAtom(d, "WM_PROTOCOLS", False);
  e.xclient.format = 32;
  e.xclient.data.l[0] = static_cast<long>(XInternAtom(d, "WM_DELETE_WINDOW", False));
  e.xclient.data.l[1] = CurrentTime;
  XSendEvent(d, id, False, NoEventMask, &e);
  XFlush(d);
  XCloseDisplay(d);
  return 0;
}

int capture(Window id, const std::string& path) {
  const Image img = readWindow(id);
  std::vector<png_byte> rgb;
  for (Rgb p : img.pixels) {
    rgb.push_back(static_cast<png_byte>(p >> 16));
    rgb.push_back(static_cast<png_byte>(p >> 8));
    rgb.push_back(static_cast<png_byte>(p));
  }
  png_image png{};
  png.version = PNG_IMAGE_VERSION;
  png.width = static_cast<png_uint_32>(img.width);
  png.height = static_cast<png_uint_32>(img.height);
  png.format = PNG_FORMAT_RGB;
  if (!png_image_write_to_file(&png, path.c_str(), 0, rgb.data(), 0, nullptr)) {
    std::cerr << path << ": " << png.message << "\n";
    return 2;
  }
  return 0;
}

// Watches one text cell of a window showing the text screen (at the largest
// whole scale, centred) for 2 s, reading only that cell every 10 ms, and
// prints how often it changed between lit and all black.
int blink(Window id, int row, int column) {
  Display* d = openDisplay();
  XWindowAttributes attrs{};
  XGetWindowAttributes(d, id, &attrs);
  const int scale = std::min(attrs.width / 640, attrs.height / 480);
  if (scale < 1) return 2;
  const int left = (attrs.width - 640 * scale) / 2 + (column - 1) * 8 * scale;
  const int top = (attrs.height - 400 * scale) / 2 + (row - 1) * 16 * scale;
  auto lit = [&] {
    XImage* x = XGetImage(d, id, left, top, 8 * scale, 16 * scale, AllPlanes, ZPixmap);
    bool any = false;
    for (int y = 0; y < 16 * scale && !any; ++y)
      for (int xx = 0; xx < 8 * scale && !any; ++xx) any = XGetPixel(x, xx, y) != 0;
    XDestroyImage(x);
    return any;
  };
  int changes = 0;
  bool last = lit();
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(2);
  while (std::chrono::steady_clock::now() < end) {
    usleep(10000);
    const bool now = lit();
    if (now != last) ++changes;
    last = now;
  }
  XCloseDisplay(d);
  std::cout << changes << "\n";
  return 0;
}

// Whether the 8x16 cell at (row, column) of the image is the glyph in the
// colour on black, pixel for pixel.
bool cellIs(const Image& img, int row, int column, unsigned char code, int colour) {
  for (int y = 0; y < 16; ++y)
    for (int x = 0; x < 8; ++x) {
      const Rgb want = sq::glyphPixel(code, x, y) ? VGA[colour] : VGA[0];
      if (img.at((column - 1) * 8 + x, (row - 1) * 16 + y) != want) return false;
    }
  return true;
}

int checkBoard(const std::string& path) {
  const Image img = readPng(path);
  if (img.width != 640 || img.height != 480) {
    std::cerr << path << ": " << img.width << "x" << img.height << ", not the graphics screen's 640x480\n";
    return 1;
  }
  int walls = 0, crystals = 0, bad = 0;
  for (int r = 1; r <= 29; ++r)
    for (int c = 1; c <= 80; ++c) {
      if (r == 12 && c == 40) continue;
      if (cellIs(img, r, c, 219, 2)) ++walls;
      else if (cellIs(img, r, c, 15, 14)) ++crystals;
      else if (!cellIs(img, r, c, ' ', 0)) {
        if (++bad <= 5) std::cerr << "row " << r << " column " << c << " is neither blank, wall nor crystal\n";
      }
    }
  if (!cellIs(img, 12, 40, 2, 7)) {
    std::cerr << "the person (glyph 2 in light grey) is not on row 12, column 40\n";
    ++bad;
  }
  const std::string status = "   Crystals:   0";
  for (int c = 1; c <= 80; ++c) {
    const unsigned char code = c <= static_cast<int>(status.size()) ? status[c - 1] : ' ';
    if (!cellIs(img, 30, c, code, 5)) {
      std::cerr << "row 30 column " << c << " is not the status line in magenta\n";
      ++bad;
      break;
    }
  }
  // 420 walls and 20 crystals, fewer where placements met in one cell.
  if (walls < 300 || walls > 420 || crystals < 1 || crystals > 20) {
    std::cerr << walls << " walls and " << crystals << " crystals on the board\n";
    ++bad;
  }
  if (!bad) std::cout << "board: " << walls << " walls, " << crystals << " crystals, the person and the status line\n";
  return bad ? 1 : 0;
}

// The icon the window gives the desktop against a PNG: the same size and
// every pixel the same colour and opacity.
int checkIcon(Window id, const std::string& path) {
  png_image png{};
  png.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&png, path.c_str())) {
    std::cerr << path << ": " << png.message << "\n";
    return 2;
  }
  png.format = PNG_FORMAT_BGRA;  // one 32-bit ARGB value a pixel, as the property holds them
  std::vector<png_byte> want(PNG_IMAGE_SIZE(png));
  if (!png_image_finish_read(&png, nullptr, want.data(), 0, nullptr)) {
    std::cerr << path << ": " << png.message << "\n";
    return 2;
  }
  Display* d = openDisplay();
  Atom type = None;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  XGetWindowProperty(d, id, XInternAtom(d, "_NET_WM_ICON", False), 0, 1 << 20, False, AnyPropertyType, &type,
                     &format, &count, &after, &data);
  // Format 32 comes as longs, one value in each.
  const auto* values = reinterpret_cast<const unsigned long*>(data);
  int bad = 0;
  if (!data || format != 32 || count < 2) {
    std::cerr << "the window has no _NET_WM_ICON\n";
    bad = 1;
  } else if (values[0] != png.width || values[1] != png.height || count < 2 + png.width * png.height) {
    std::cerr << "the icon is " << values[0] << "x" << values[1] << ", not " << png.width << "x" << png.height << "\n";
    bad = 1;
  } else {
    for (std::size_t i = 0; i < std::size_t{png.width} * png.height; ++i) {
      using Value = unsigned long;
      const Value pixel = (Value{want[i * 4 + 3]} << 24) | (Value{want[i * 4 + 2]} << 16) |
                          (Value{want[i * 4 + 1]} << 8) | want[i * 4];
      if ((values[2 + i] & 0xFFFFFFFFul) != pixel && bad++ < 3)
        std::cerr << "icon pixel " << i % png.width << "," << i / png.width << ": " << std::hex
                  << values[2 + i] << " not " << pixel << std::dec << "\n";
    }
  }
  if (data) XFree(data);
  XCloseDisplay(d);
  if (!bad) std::cout << "icon: " << png.width << "x" << png.height << ", as the PNG\n";
  return bad ? 1 : 0;
}

// The date's board as the game draws it on the headless host (past the
// title, "P", the person drawn at its start), against the screenshot.
int checkDaily(const std::string& date, const std::string& path) {
  const std::optional<sq::CivilDate> day = sq::parseIsoDate(date);
  if (!day) return 2;
  sq::HeadlessHost host;
  host.typeAt(3, "xP");
  host.setIdleLimit(1);
  sq::Console console(host);
  sq::PosixFileStore currentDirectory;  // never reached: the run stops on the board
  sq::BoardChoice board;
  board.dailyDate = day;
  try {
    sq::runGame(console, currentDirectory, board);
  } catch (const sq::HostStop&) {
  }
  const sq::Screen& screen = console.screen();
  if (screen.mode() != sq::GRAPHICS_640x480) return 2;
  const Image img = readPng(path);
  if (img.width != 640 || img.height != 480) {
    std::cerr << path << ": " << img.width << "x" << img.height << ", not the graphics screen's 640x480\n";
    return 1;
  }
  int bad = 0;
  for (int r = 1; r <= 30; ++r)
    for (int c = 1; c <= 80; ++c) {
      const sq::GraphicsCell& g = screen.graphicsCell(r, c);
      if (!cellIs(img, r, c, g.code, g.code == ' ' ? 0 : g.fg) && ++bad <= 5)
        std::cerr << "row " << r << " column " << c << " differs from the board of " << date << "\n";
    }
  if (!bad) std::cout << "the board of " << date << ", cell for cell\n";
  return bad ? 1 : 0;
}

int usage() {
  std::cerr << "usage: window_probe check title|help[:TEXT] png FILE | check title|help[:TEXT] window ID | close ID | capture ID FILE | blink ID ROW COLUMN | icon ID FILE | board FILE | daily DATE FILE\n";
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> a(argv + 1, argv + argc);
  if (a.size() == 2 && a[0] == "close") return closeWindow(std::strtoul(a[1].c_str(), nullptr, 0));
  if (a.size() == 4 && a[0] == "blink")
    return blink(std::strtoul(a[1].c_str(), nullptr, 0), std::atoi(a[2].c_str()), std::atoi(a[3].c_str()));
  if (a.size() == 3 && a[0] == "capture") return capture(std::strtoul(a[1].c_str(), nullptr, 0), a[2]);
  if (a.size() == 2 && a[0] == "board") return checkBoard(a[1]);
  if (a.size() == 3 && a[0] == "icon") return checkIcon(std::strtoul(a[1].c_str(), nullptr, 0), a[2]);
  if (a.size() == 3 && a[0] == "daily") return checkDaily(a[1], a[2]);
  if (a.size() != 4 || a[0] != "check" || (a[1] != "title" && a[1].rfind("help", 0) != 0)) return usage();
  const Scene scene = a[1] == "title" ? titleScene() : helpScene(a[1].size() > 5 ? a[1].substr(5) : "");

  int bad = 0;
  if (a[2] == "png") {
    const Image img = readPng(a[3]);
    if (img.width != 640 || img.height != 400) {
      std::cerr << a[3] << ": " << img.width << "x" << img.height << ", not the text screen's 640x400\n";
      return 1;
    }
    bad = compare(img, scene, 1, 0, 0);
  } else if (a[2] == "window") {
    const Image img = readWindow(std::strtoul(a[3].c_str(), nullptr, 0));
    // The 4:3 picture at the largest whole scale, centred; the text screen
    // letterboxed within it.
    const int scale = std::min(img.width / 640, img.height / 480);
    if (scale < 1) {
      std::cerr << "window of " << img.width << "x" << img.height << " is smaller than one screen\n";
      return 1;
    }
    bad = compare(img, scene, scale, (img.width - 640 * scale) / 2, (img.height - 400 * scale) / 2);
    if (!bad) std::cout << "window " << img.width << "x" << img.height << " at scale " << scale << " matches\n";
  } else {
    return usage();
  }
  if (bad) std::cerr << bad << " cells differ from the " << a[1] << " screen\n";
  return bad ? 1 : 0;
}
