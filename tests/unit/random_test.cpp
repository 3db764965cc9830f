/*
 * Checks the generator's 24-bit state and the numbers drawn from it: next steps the state and
 * returns it divided by 2^24, while seed replaces only the upper 16 bits.
 */
#include "platform/console/random.h"

#include <gtest/gtest.h>

namespace sq {
namespace {

TEST(Random, SequenceFromSeedZero) {
  Random r;
  // The starting state 327680 is 0x50000, so its low byte is 0 and seed(0) gives exactly 0.
  r.seed(0);
  // (seed * 16598013 + 12820163) mod 2^24, worked through from 0.
  for (const unsigned expected : {12820163u, 6000250u, 1792853u, 11870404u})
    EXPECT_EQ(r.next(), static_cast<float>(expected) / 16777216.0f);
}

TEST(Random, SeedFromAClockReading) {
  // 43200.0 is 0x40E5180000000000: 0x1800 XOR 0x40E5 = 0x58E5 becomes bits 8-23.
  Random r;
  r.seed(43200.0);
  EXPECT_EQ(r.state(), 0x58E500u);
  EXPECT_EQ(r.next(), 9236419.0f / 16777216.0f);
}

TEST(Random, StartsAt327680AndKeepsTheLowBits) {
  Random r;
  EXPECT_EQ(r.state(), 327680u);
  r.next();
  // From 327680 the step leaves the low byte of 12820163, 0xC3, so the state after reseeding is
  // 195, not 0.
  const unsigned low = r.state() & 0xFF;
  r.seed(0);
  EXPECT_EQ(r.state(), low);  // reseeding keeps the lowest 8 bits
}

TEST(Random, SameSeedSameSequence) {
  Random a, b;
  a.seed(45296.78);
  b.seed(45296.78);
  for (int i = 0; i < 1000; ++i) ASSERT_EQ(a.next(), b.next());
}

TEST(Random, AlwaysBelowOne) {
  Random r;
  for (int i = 0; i < 1 << 24; i += 4099) {
    const float v = r.next();
    ASSERT_GE(v, 0.0f);
    ASSERT_LT(v, 1.0f);
  }
}

}  // namespace
}  // namespace sq
