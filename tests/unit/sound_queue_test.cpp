#include "platform/console/sound_queue.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace sq {
namespace {

TEST(SoundQueue, AdvancePlaysTonesInOrder) {
  SoundQueue q;
  q.push({800, 0.1});
  q.push({0, 0.05});
  q.push({400, 0.2});
  EXPECT_DOUBLE_EQ(q.remainingSeconds(), 0.35);
  std::vector<std::pair<int, double>> started;
  q.advance(0.12, [&](const Tone& t, double at) { started.push_back({t.frequency, at}); });
  ASSERT_EQ(started.size(), 2u);
  EXPECT_EQ(started[1].first, 0);
  EXPECT_DOUBLE_EQ(started[1].second, 0.1);
  EXPECT_NEAR(q.remainingSeconds(), 0.23, 1e-12);
  q.advance(0, [&](const Tone&, double) { started.push_back({-1, 0}); });
  EXPECT_EQ(started.size(), 2u);  // a tone that has begun is reported once
  bool idled = false;
  q.setOnIdle([&] { idled = true; });
  q.advance(1.0);
  EXPECT_TRUE(q.idle());
  EXPECT_TRUE(idled);
}

// Counts the samples of each tone by its zero crossings and length.
TEST(SoundQueue, RenderIsASquareWaveOfExactLength) {
  SoundQueue q;
  const int rate = 48000;
  q.push({1000, 0.5});
  std::vector<float> out(rate);
  q.render(out.data(), rate, rate, 1.0f);
  EXPECT_TRUE(q.idle());
  int crossings = 0, loud = 0;
  for (int i = 1; i < rate / 2; ++i) {
    if ((out[i - 1] < 0) != (out[i] < 0)) ++crossings;
    if (std::fabs(out[i]) > 0.99f) ++loud;
  }
  EXPECT_NEAR(crossings, 1000, 2);  // two crossings per cycle for half a second
  EXPECT_GT(loud, rate / 2 - 200);  // full level apart from the edge ramps
  for (int i = rate / 2 + 100; i < rate; ++i) ASSERT_EQ(out[i], 0.0f) << i;
}

TEST(SoundQueue, ClearStopsEverything) {
  SoundQueue q;
  q.push({800, 1});
  q.push({900, 1});
  q.clear();
  EXPECT_TRUE(q.idle());
  EXPECT_EQ(q.remainingSeconds(), 0);
}

}  // namespace
}  // namespace sq
