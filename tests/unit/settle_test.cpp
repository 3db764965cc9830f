#include "platform/present/settle.h"

#include <gtest/gtest.h>

namespace sq {
namespace {

// One pass of the play loop after a move: the person's cell blanked, a poll
// that idles 1 ms, then the person drawn on the new cell.
TEST(ScreenSettle, TheInBetweenStateOfAPassIsNeverShown) {
  ScreenSettle s;
  s.see(2, 10.0000);  // the person erased
  EXPECT_FALSE(s.settled(10.0000));
  EXPECT_FALSE(s.settled(10.0011));  // still within the poll's idle
  s.see(3, 10.0011);                 // the person drawn again
  EXPECT_FALSE(s.settled(10.0030));
  EXPECT_NEAR(s.secondsToWait(10.0030), 0.0011, 1e-9);
  EXPECT_TRUE(s.settled(10.0041));
  s.shown();
  EXPECT_TRUE(s.settled(10.0041));
  EXPECT_EQ(s.secondsToWait(10.0041), 0);
}

TEST(ScreenSettle, AScreenThatNeverRestsIsStillShown) {
  ScreenSettle s;
  double t = 5;
  for (int i = 0; i < 60; ++i, t += 0.001) s.see(static_cast<std::uint64_t>(i + 1), t);
  EXPECT_TRUE(s.settled(t));  // 50 ms after the first change waited
}

}  // namespace
}  // namespace sq
