// The verifier on one core: a whole standard game, the longest replay the
// default limits let through (an hour's span and 50 000 events, the most
// work a verification can be made to do), and a replay refused at the limits.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "platform/console/clock.h"
#include "replay/replay_file.h"
#include "verify/verifier.h"

namespace {

using namespace sq;

std::string fileText(const std::string& name) {
  std::ifstream in(std::string(SQ_REPLAYS) + "/" + name, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

void verifyFile(benchmark::State& state, const std::string& text) {
  if (!verifyReplay(text).verified) {
    state.SkipWithError("the replay is not verified");
    return;
  }
  for (auto _ : state) benchmark::DoNotOptimize(verifyReplay(text));
  state.SetItemsProcessed(state.iterations());
}

void verifyStandardGameOnADailyBoard(benchmark::State& state) { verifyFile(state, fileText("daily.sqr")); }
BENCHMARK(verifyStandardGameOnADailyBoard)->Unit(benchmark::kMillisecond);

void verifyStandardGameOnAnOwnBoard(benchmark::State& state) { verifyFile(state, fileText("standard.sqr")); }
BENCHMARK(verifyStandardGameOnAnOwnBoard)->Unit(benchmark::kMillisecond);

// The daily game with the menu kept busy first: as many keys as the event
// limit leaves, each redrawing the menu, at a pace a keyboard allows, then
// the game as recorded, moved on so that the span comes just under the
// limit. Every reading stays on the timeline, so it is verified.
std::string longestReplay() {
  const ReplayParse parsed = parseReplay(fileText("daily.sqr"));
  const Replay& daily = *parsed.replay;
  const VerifyLimits limits = defaultVerifyLimits();
  std::size_t p = 0;
  while (daily.events[p].key != "p") ++p;
  const double gameLength = daily.events.back().offset - daily.events[p].offset;
  const std::size_t keys = limits.maxEvents - daily.events.size();
  const double gap = (limits.maxGameSeconds - 5 - gameLength - daily.events[p - 1].offset - 1) / keys;
  Replay r = daily;
  r.events.assign(daily.events.begin(), daily.events.begin() + static_cast<long>(p));
  double at = daily.events[p - 1].offset + 1;
  for (std::size_t i = 0; i < keys; ++i, at += gap) r.events.push_back({Replay::Event::keyPress, at, "x"});
  const double shift = at + 0.5 - daily.events[p].offset;
  for (std::size_t i = p; i < daily.events.size(); ++i) {
    Replay::Event e = daily.events[i];
    e.offset += shift;
    if (e.kind == Replay::Event::clock) e.reading = clockReading(std::fmod(r.startTimeOfDay + e.offset, 86400.0));
    r.events.push_back(e);
  }
  return formatReplay(r);
}

void verifyLongestReplayTheLimitsAllow(benchmark::State& state) {
  const std::string text = longestReplay();
  const Verdict v = verifyReplay(text);
  if (!v.verified) {
    state.SkipWithError(("the longest replay is not verified: " + v.rule + ": " + v.reason).c_str());
    return;
  }
  for (auto _ : state) benchmark::DoNotOptimize(verifyReplay(text));
  state.SetItemsProcessed(state.iterations());
  state.counters["events"] = static_cast<double>(parseReplay(text).replay->events.size());
  state.counters["span_s"] = parseReplay(text).replay->events.back().offset;
}
BENCHMARK(verifyLongestReplayTheLimitsAllow)->Unit(benchmark::kMillisecond);

// The most work a verification can be made to do: the play loop polling
// for the whole span, with every event a move (the person walks up into the
// top row or a wall and stays), none of them closer than a keyboard allows.
std::string longestPlay() {
  const VerifyLimits limits = defaultVerifyLimits();
  std::string text = "shimmerquestling replay 1\nstart 36000\nkey 0.800000 20\nkey 3.400000 70\n";
  const std::uint64_t keys = limits.maxEvents - 2;
  const double gap = (limits.maxGameSeconds - 5) / static_cast<double>(keys);
  char line[64];
  for (std::uint64_t i = 0; i < keys; ++i) {
    std::snprintf(line, sizeof line, "key %.6f 38\n", 4 + gap * static_cast<double>(i));
    text += line;
  }
  return text + "end 0 - 0\n";
}

void verifyLongestPlayTheLimitsAllow(benchmark::State& state) {
  const std::string text = longestPlay();
  const Verdict v = verifyReplay(text);
  if (v.rule != "plays-back") {
    state.SkipWithError(("not played to its end: " + v.rule + ": " + v.reason).c_str());
    return;
  }
  for (auto _ : state) benchmark::DoNotOptimize(verifyReplay(text));
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(verifyLongestPlayTheLimitsAllow)->Unit(benchmark::kMillisecond);

// A million events, within the size limit: refused before a line is read.
void refuseAMillionEvents(benchmark::State& state) {
  std::string text = "shimmerquestling replay 1\nstart 0\n";
  for (int i = 0; i < 1000000; ++i) text += "key 1.000000 38\n";
  text += "end 0 - 0\n";
  for (auto _ : state) benchmark::DoNotOptimize(verifyReplay(text));
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(refuseAMillionEvents)->Unit(benchmark::kMillisecond);

}  // namespace
