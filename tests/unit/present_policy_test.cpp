#include "platform/present_policy.h"

#include <gtest/gtest.h>

namespace sq {
namespace {

constexpr double REFRESH = 1.0 / 60;
constexpr double BLINK = 0.5;

// A policy that has presented version 1 at `t`.
PresentPolicy shownAt(double t, double blinkPeriod = 0) {
  PresentPolicy p(REFRESH, blinkPeriod, t);
  p.see(1, false, t);
  EXPECT_TRUE(p.due(t));  // the first picture goes out at once
  p.presented(t);
  return p;
}

// One pass of the play loop after a move: the person's cell blanked, a poll
// that idles 1 ms, then the person drawn on the new cell.
TEST(PresentPolicy, TheInBetweenStateOfAPassIsNeverShown) {
  PresentPolicy p = shownAt(9.9);
  p.see(2, false, 10.0000);  // the person erased
  EXPECT_FALSE(p.due(10.0000));
  EXPECT_FALSE(p.due(10.0011));  // still within the poll's idle
  p.see(3, false, 10.0011);      // the person drawn again
  EXPECT_FALSE(p.due(10.0030));
  EXPECT_NEAR(p.secondsUntilDue(10.0030), 0.0011, 1e-9);
  EXPECT_TRUE(p.due(10.0041));
  p.presented(10.0041);
  EXPECT_FALSE(p.due(10.0041));
  EXPECT_EQ(p.secondsUntilDue(10.5), PresentPolicy::NEVER);
}

TEST(PresentPolicy, AScreenThatNeverRestsIsStillShown) {
  PresentPolicy p = shownAt(4);
  double t = 5;
  for (int i = 0; i < 60; ++i, t += 0.001) p.see(static_cast<std::uint64_t>(i + 2), false, t);
  EXPECT_TRUE(p.due(t));  // 50 ms after the first change waited
}

TEST(PresentPolicy, PresentsAreARefreshApart) {
  PresentPolicy p = shownAt(1);
  p.see(2, false, 1.001);
  EXPECT_NEAR(p.secondsUntilDue(1.005), REFRESH - 0.005, 1e-9);  // settled, but the last picture is recent
  EXPECT_TRUE(p.due(1 + REFRESH + 1e-9));
}

TEST(PresentPolicy, ALostPictureIsDrawnAgainAtOnce) {
  PresentPolicy p = shownAt(1);
  p.invalidate();
  EXPECT_TRUE(p.due(1.0001));
}

TEST(PresentPolicy, AHostThatBlinksPresentsAtEachEdgeOnly) {
  PresentPolicy p = shownAt(100, BLINK);
  p.see(1, true, 100.1);
  EXPECT_FALSE(p.due(100.1));
  // The next edge is 0.25 s after the start, and due just past it.
  EXPECT_NEAR(p.secondsUntilDue(100.1), 0.151, 1e-6);
  EXPECT_TRUE(p.due(100.2511));
  p.presented(100.2511);
  EXPECT_NEAR(p.secondsUntilDue(100.3), 0.201, 1e-6);
  p.see(1, false, 100.3);  // nothing blinks any more
  EXPECT_EQ(p.secondsUntilDue(100.3), PresentPolicy::NEVER);
}

TEST(PresentPolicy, AHostThatDrawsNoBlinkHasNoEdges) {
  PresentPolicy p = shownAt(0);
  p.see(1, true, 0.3);
  EXPECT_EQ(p.secondsUntilDue(0.3), PresentPolicy::NEVER);
}

}  // namespace
}  // namespace sq
