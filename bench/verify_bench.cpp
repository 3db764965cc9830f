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
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

void verifyStandardGameOnADailyBoard(benchmark::State& state) { verifyFile(state, fileText("daily.sqr")); }
BENCHMARK(verifyStandardGameOnADailyBoard)->Unit(benchmark::kMillisecond);

void verifyStandardGameOnAnOwnBoard(benchmark::State& state) { verifyFile(state, fileText("standard.sqr")); }
BENCHMARK(verifyStandardGameOnAnOwnBoard)->Unit(benchmark::kMillisecond);

// An ordinary run: the daily game at a person's pace, 66 s.
void verifyPersonPacedDailyGame(benchmark::State& state) { verifyFile(state, fileText("person-daily.sqr")); }
BENCHMARK(verifyPersonPacedDailyGame)->Unit(benchmark::kMillisecond);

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

// A custom world asked for with typed answers: walls, crystals and the
// crystals' name, each ended by Enter, 0.15 s a key, from the title on.
std::string customWorld(const std::string& walls, const std::string& crystals, const std::string& name,
                        double& at) {
  std::string text = "shimmerquestling replay 1\nstart 36000\nkey 0.800000 20\nkey 3.400000 6d\n";
  at = 3.4;
  char line[64];
  for (const std::string& answer : {walls, crystals, name}) {
    for (const char c : answer + "\r") {
      at += 0.15;
      std::snprintf(line, sizeof line, "key %.6f %02x\n", at, static_cast<unsigned char>(c));
      text += line;
    }
  }
  return text;
}

// A custom world whose crystals' name is longer than the status line: every
// pick-up scrolls the board, after which the play loop checks on every move
// whether a crystal is left in reach. The most moves the limits allow, 21 ms
// apart, back and forth along a row of the board.
std::string scrollingWorld() {
  double at;
  std::string text = customWorld("100", "100", std::string(120, 'x'), at);
  const std::uint64_t moves = defaultVerifyLimits().maxEvents - 2 - 4 - 4 - 121;
  char line[64];
  for (std::uint64_t i = 0; i < moves; ++i) {
    at += 0.021;
    std::snprintf(line, sizeof line, "key %.6f %s\n", at, (i / 40) % 2 ? "34" : "36");
    text += line;
  }
  return text + "end 0 - 0\n";
}

// A custom world crowded with walls: set-up draws board after board (up to
// its 100) while a crystal lies out of reach, from a replay of a few lines.
std::string crowdedWorld() {
  double at;
  return customWorld("999", "100", "x", at) + "end 0 - 0\n";
}

// Any replay, verified or not: the work is what is measured.
void verifyAnyway(benchmark::State& state, const std::string& text) {
  for (auto _ : state) benchmark::DoNotOptimize(verifyReplay(text));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
  state.counters["bytes"] = static_cast<double>(text.size());
}

void verifyScrollingWorld(benchmark::State& state) { verifyAnyway(state, scrollingWorld()); }
BENCHMARK(verifyScrollingWorld)->Unit(benchmark::kMillisecond);

void verifyCrowdedWorld(benchmark::State& state) { verifyAnyway(state, crowdedWorld()); }
BENCHMARK(verifyCrowdedWorld)->Unit(benchmark::kMillisecond);

// The hall's limits refuse a custom world at its menu key, unplayed.
void refuseScrollingWorldAsTheHallDoes(benchmark::State& state) {
  const std::string text = scrollingWorld();
  VerifyLimits limits = defaultVerifyLimits();
  limits.rankedGamesOnly = true;
  if (verifyReplay(text, limits).rule != "not-ranked") {
    state.SkipWithError("the custom world was not refused as not ranked");
    return;
  }
  for (auto _ : state) benchmark::DoNotOptimize(verifyReplay(text, limits));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(refuseScrollingWorldAsTheHallDoes)->Unit(benchmark::kMillisecond);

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
