#include "platform/present/present_policy.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace sq {
namespace {

constexpr double REFRESH = 1.0 / 60;
constexpr double BLINK = 0.5;

// A policy that has presented version 1 at `t`.
PresentPolicy shownAt(double t, double blinkPeriod = 0, bool blinks = false) {
  PresentPolicy p(REFRESH, blinkPeriod, t);
  p.pass(1, blinks, t);
  EXPECT_TRUE(p.due(t));  // the first picture goes out at once
  p.presented(t);
  p.pass(1, blinks, t + 0.001);
  EXPECT_FALSE(p.due(t + 0.001));
  return p;
}

// The play loop after a move: a pass erases the person's cell, the next
// draws it on the new cell. However long the host waits in between, the
// erased board is never due, and the pass after the person is drawn shows it.
TEST(PresentPolicy, TheInBetweenStateOfAPassIsNeverShown) {
  PresentPolicy p = shownAt(9.9);
  p.pass(2, false, 10.0000);  // the person erased
  EXPECT_FALSE(p.due(10.0000));
  EXPECT_EQ(p.waitLimit(10.0), PresentPolicy::NEXT_PASS);  // the game gets its next pass soon
  EXPECT_FALSE(p.due(10.04));                              // however long that takes
  p.pass(3, false, 10.0011);  // the person drawn again
  EXPECT_FALSE(p.due(10.0011));
  p.pass(3, false, 10.0022);  // a pass that changed nothing
  EXPECT_TRUE(p.due(10.0022));
  p.presented(10.0022);
  EXPECT_FALSE(p.due(10.0022));
  // A screen at rest: nothing is due, and the host may wait for an event.
  p.pass(3, false, 10.5);
  EXPECT_EQ(p.waitLimit(10.5), PresentPolicy::NEVER);
}

TEST(PresentPolicy, AScreenThatNeverRestsIsStillShown) {
  PresentPolicy p = shownAt(4);
  double t = 5;
  for (int i = 0; i < 50; ++i, t += 0.001) p.pass(static_cast<std::uint64_t>(i + 2), false, t);
  EXPECT_FALSE(p.due(t - 0.001));
  EXPECT_TRUE(p.due(t));  // 50 ms after the first change waited
}

// A burst of keys on a busy machine: the screen moved at every pass for
// 50 ms, so the state of the last pass (a move's erase, say) is shown. The
// game must still get its next pass at once, or it would wait for a key
// with the person never drawn.
TEST(PresentPolicy, AfterShowingAScreenStillMovingTheGameGetsItsNextPass) {
  PresentPolicy p = shownAt(4);
  double t = 5;
  for (int i = 0; i < 51; ++i, t += 0.001) p.pass(static_cast<std::uint64_t>(i + 2), false, t);
  ASSERT_TRUE(p.due(t));
  p.presented(t);
  EXPECT_LE(p.waitLimit(t), PresentPolicy::NEXT_PASS);
  p.pass(100, false, t + 0.001);  // the person drawn
  p.pass(100, false, t + 0.002);  // and the screen at rest
  EXPECT_TRUE(p.due(t + REFRESH + 0.002));
  p.presented(t + REFRESH + 0.002);
  p.pass(100, false, t + REFRESH + 0.003);
  EXPECT_EQ(p.waitLimit(t + REFRESH + 0.003), PresentPolicy::NEVER);
}

TEST(PresentPolicy, PresentsAreARefreshApart) {
  PresentPolicy p = shownAt(1);
  p.pass(2, false, 1.002);
  p.pass(2, false, 1.003);
  EXPECT_NEAR(p.secondsUntilDue(1.005), REFRESH - 0.005, 1e-9);  // settled, but the last picture is recent
  EXPECT_NEAR(p.waitLimit(1.005), REFRESH - 0.005, 1e-9);
  EXPECT_TRUE(p.due(1 + REFRESH + 1e-9));
}

TEST(PresentPolicy, ALostPictureIsDrawnAgainAtOnce) {
  PresentPolicy p = shownAt(1);
  p.pass(1, false, 1.0005);
  p.invalidate();
  EXPECT_TRUE(p.due(1.0006));
}

TEST(PresentPolicy, AHostThatBlinksPresentsAtEachEdgeOnly) {
  PresentPolicy p = shownAt(100, BLINK, true);
  p.pass(1, true, 100.1);
  EXPECT_FALSE(p.due(100.1));
  // The next edge is 0.25 s after the start, and due just past it.
  EXPECT_NEAR(p.waitLimit(100.1), 0.151, 1e-6);
  EXPECT_TRUE(p.due(100.2511));
  p.presented(100.2511);
  EXPECT_NEAR(p.waitLimit(100.3), 0.201, 1e-6);
  p.pass(1, false, 100.3);  // nothing blinks any more
  EXPECT_EQ(p.waitLimit(100.3), PresentPolicy::NEVER);
}

TEST(PresentPolicy, AHostThatDrawsNoBlinkHasNoEdges) {
  PresentPolicy p = shownAt(0, 0, true);
  p.pass(1, true, 0.3);
  EXPECT_EQ(p.waitLimit(0.3), PresentPolicy::NEVER);
}

TEST(PresentPolicy, WaitsInWholeMilliseconds) {
  EXPECT_EQ(waitMilliseconds(0), 0);
  EXPECT_EQ(waitMilliseconds(-1), 0);
  EXPECT_EQ(waitMilliseconds(0.001), 1);
  EXPECT_EQ(waitMilliseconds(0.0010001), 2);
  EXPECT_EQ(waitMilliseconds(0.25), 250);
  EXPECT_EQ(waitMilliseconds(PresentPolicy::NEVER), -1);
  EXPECT_EQ(waitMilliseconds(1e12), -1);
  // A poll never spins on a wait that ends, and sleeps for good when nothing is due.
  const std::pair<double, int> polls[] = {{0, 1}, {-1, 1}, {0.0004, 1}, {0.25, 250}, {PresentPolicy::NEVER, -1}, {1e9, -1}};
  for (const auto& [seconds, ms] : polls) EXPECT_EQ(pollMilliseconds(seconds), ms) << seconds;
}

// A host on a fake steady clock that counts whole nanoseconds, as a real
// one does: first a second of the console idling a millisecond at a time (a
// host that cannot stretch the wait), then nine seconds of a screen with
// blinking text at rest, polled by the game, with a key typed now and then
// that changes it. The clock's reading when the host starts (0, 20 minutes,
// 9 hours, 3 days, 3 weeks) must not change how often the host wakes.
int wakeUpsInTenSeconds(double clockAtStart) {
  std::int64_t elapsedNs = 0;
  const auto now = [&] { return clockAtStart + static_cast<double>(elapsedNs) / 1e9; };
  const auto waitFor = [&](int ms) { elapsedNs += std::max(ms, 1) * std::int64_t{1'000'000}; };
  PresentPolicy p(REFRESH, BLINK, now());
  int wakeUps = 0;
  for (; elapsedNs < 1'000'000'000; ++wakeUps) waitFor(waitMilliseconds(Countdown(0.001, now()).left(now())));
  std::uint64_t version = 1;
  std::int64_t nextKeyNs = 1'300'000'000;
  for (; elapsedNs < 10'000'000'000; ++wakeUps) {
    p.pass(version, true, now());  // the console's pump
    if (p.due(now())) p.presented(now());
    const Countdown toKey(static_cast<double>(nextKeyNs - elapsedNs) / 1e9, now());
    waitFor(waitMilliseconds(std::min(p.waitLimit(now()), toKey.left(now()))));
    if (elapsedNs >= nextKeyNs) {
      ++version;
      nextKeyNs += 700'000'000;
    }
    if (p.due(now())) p.presented(now());
  }
  return wakeUps;
}

TEST(PresentPolicy, WakeUpsDoNotDependOnTheClocksMagnitude) {
  const int atZero = wakeUpsInTenSeconds(0);
  // A thousand in the first second; then four blink edges a second and a
  // key every 0.7 s: a few dozen more, not thousands.
  EXPECT_GT(atZero, 1040);
  EXPECT_LT(atZero, 1100);
  for (const double start : {1500.0, 9 * 3600.0 + 0.5, 3 * 86400.0 + 0.123, 21 * 86400.0 + 0.999})
    EXPECT_EQ(wakeUpsInTenSeconds(start), atZero) << start;
}

}  // namespace
}  // namespace sq
