// The console's 8x16 character set, rasterised from the VGA ROM font at build time.
#pragma once
#include <cstdint>

namespace sq {

// FONT[code][row] holds one glyph row; bit 7 is the leftmost pixel (x = 0).
extern const std::uint8_t FONT[256][16];

// True when pixel (x, y) of the glyph for code is set; x 0-7, y 0-15.
inline bool glyphPixel(std::uint8_t code, int x, int y) {
  return (FONT[code][y] >> (7 - x)) & 1;
}

}  // namespace sq
