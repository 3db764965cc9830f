/*
 * Checks a bounded queue of keys, where push refuses a key once the queue is full and pop on an
 * empty one gives "", and the Alt scan codes.
 */
#include "platform/console/key_buffer.h"

#include <gtest/gtest.h>

namespace sq {
namespace {

TEST(KeyBuffer, KeepsOrderAndDropsWhenFull) {
  KeyBuffer k;
  for (std::size_t i = 0; i < KeyBuffer::CAPACITY; ++i) EXPECT_TRUE(k.push(std::string(1, char('a' + i))));
  EXPECT_FALSE(k.push("z"));
  // Reading the count also clears it, so one refused key gives 1 and then 0.
  EXPECT_EQ(k.takeDropped(), 1);
  EXPECT_EQ(k.takeDropped(), 0);
  for (std::size_t i = 0; i < KeyBuffer::CAPACITY; ++i) EXPECT_EQ(k.pop(), std::string(1, char('a' + i)));
  EXPECT_EQ(k.pop(), "");
}

TEST(KeyBuffer, ExtendedKeysAreTwoCharacters) {
  KeyBuffer k;
  k.push(extendedKey(scan::UP));
  const std::string up = k.pop();
  ASSERT_EQ(up.size(), 2u);
  EXPECT_EQ(up[0], '\0');
  EXPECT_EQ(up[1], 72);
}

TEST(KeyBuffer, AltScanCodes) {
  EXPECT_EQ(altScanCode('q'), 16);
  EXPECT_EQ(altScanCode('P'), 25);
  EXPECT_EQ(altScanCode('a'), 30);
  EXPECT_EQ(altScanCode('l'), 38);
  EXPECT_EQ(altScanCode('z'), 44);
  EXPECT_EQ(altScanCode('m'), 50);
  EXPECT_EQ(altScanCode('1'), 120);
  EXPECT_EQ(altScanCode('0'), 129);
  // A character without an Alt code gives 0; letters match in either case.
  EXPECT_EQ(altScanCode('-'), 0);
}

}  // namespace
}  // namespace sq
