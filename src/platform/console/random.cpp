#include "platform/console/random.h"

#include <cstring>

namespace sq {

void Random::seed(double value) {
  std::uint64_t bits;  // the double's IEEE 754 form, copied: the web build's library has no std::bit_cast
  std::memcpy(&bits, &value, sizeof bits);
  const auto x = static_cast<std::uint32_t>(((bits >> 32) ^ (bits >> 48)) & 0xFFFF);
  seed_ = (x << 8) | (seed_ & 0xFF);
}

float Random::next() {
  seed_ = static_cast<std::uint32_t>((static_cast<std::uint64_t>(seed_) * 16598013u + 12820163u) & 0xFFFFFF);
  return static_cast<float>(seed_) / 16777216.0f;
}

}  // namespace sq
