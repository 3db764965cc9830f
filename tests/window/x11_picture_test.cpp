#include "platform/hosts/sdl/x11_picture.h"

#include <gtest/gtest.h>

namespace sq {
namespace {

// The console's channel values (0x00, 0x55, 0xAA, 0xFF) in the visuals X
// servers give: 8 bits a channel, 10 on deep displays, 5 or 6 on old ones.
TEST(ChannelPixel, ScaledToTheMasksWidthAndPlacedInIt) {
  struct Case {
    std::uint8_t value;
    unsigned long mask;
    std::uint32_t pixel;
  } cases[] = {
      {0xAA, 0xFF0000, 0xAA0000},     {0x55, 0x00FF00, 0x005500},    {0xFF, 0x0000FF, 0x0000FF},
      {0x00, 0xFF0000, 0},            {0xFF, 0x3FF00000, 0x3FF00000}, {0x55, 0x3FF00000, 0x155u << 20},
      {0xAA, 0x000003FF, 0x2AA},      {0xFF, 0xF800, 0xF800},        {0xAA, 0xF800, 21u << 11},
      {0x55, 0x07E0, 21u << 5},       {0xFF, 0, 0},
  };
  for (const Case& c : cases)
    EXPECT_EQ(channelPixel(c.value, c.mask), c.pixel) << std::hex << int(c.value) << " in " << c.mask;
}

}  // namespace
}  // namespace sq
