// The console's random generator: a 24-bit linear congruential sequence.
#pragma once
#include <cstdint>

namespace sq {

class Random {
 public:
  // Bits 32-47 XOR bits 48-63 of the value's IEEE 754 double form become
  // bits 8-23 of the seed; the seed's lowest 8 bits stay as they were.
  void seed(double value);
  // seed = (seed * 0xFD43FD + 0xC39EC3) mod 2^24; the result is seed / 2^24.
  float next();
  // Starts the sequence at this state (its low 24 bits), whatever came before.
  void setState(std::uint32_t state) { seed_ = state & 0xFFFFFF; }
  std::uint32_t state() const { return seed_; }

 private:
  std::uint32_t seed_ = 327680;
};

}  // namespace sq
