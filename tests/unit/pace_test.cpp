// The pace classification: a person's hands or a machine, from the keys'
// moments and which keys they were.
#include "verify/pace.h"

#include <gtest/gtest.h>

namespace sq {
namespace {

// Keys written as steps: a key, and its gap in milliseconds after the key
// before it.
struct Step {
  std::uint16_t code;
  double gapMs;
};
std::vector<PacedKey> keys(const std::vector<Step>& steps) {
  std::vector<PacedKey> out;
  double atMs = 1000;
  for (const Step& s : steps) {
    atMs += s.gapMs;
    out.push_back({atMs / 1000, s.code});
  }
  return out;
}
// `n` steps of `code`, each `gapMs` after the one before.
std::vector<Step> run(std::uint16_t code, int n, double gapMs) { return std::vector<Step>(n, Step{code, gapMs}); }
std::vector<Step> operator+(std::vector<Step> a, const std::vector<Step>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}
// Presses of four keys in turn whose gaps go through `gapsMs` in a cycle.
std::vector<Step> turns(int n, const std::vector<double>& gapsMs) {
  std::vector<Step> out;
  for (int i = 0; i < n; ++i) out.push_back({static_cast<std::uint16_t>('2' + 2 * (i % 4)), gapsMs[i % gapsMs.size()]});
  return out;
}
// A key held down: its press, the first repeat after `delayMs`, then
// `repeats` more every `periodMs`.
std::vector<Step> hold(std::uint16_t code, double delayMs, int repeats, double periodMs) {
  return std::vector<Step>{{code, 300}, {code, delayMs}} + run(code, repeats, periodMs);
}

TEST(Pace, EachRunIsTheHandsOrTheMachineItsGapsShow) {
  const std::vector<double> person = {180, 320, 240, 410, 150, 275, 390, 205, 330, 260, 170, 350};
  const std::vector<double> far = {400, 150, 380, 160};  // none near 200 ms
  struct Case {
    const char* what;
    std::vector<Step> steps;
    const char* rule;
  };
  const Case cases[] = {
      {"taps and turns at a hand's irregular pace", turns(60, person), "hand-pace"},
      {"a key held: 500 ms, then 40 repeats at 33 ms", hold('6', 500, 40, 33) + turns(20, person), "hand-pace"},
      {"held at the shortest first delay, 180 ms, repeating at 25 ms", hold('6', 180, 40, 25), "hand-pace"},
      {"holds one after another, turning 25 ms after a repeat",
       hold('6', 250, 10, 30) + run('8', 1, 25) + run('8', 1, 260) + run('8', 10, 30) + run('6', 1, 25) +
           run('6', 1, 260) + run('6', 10, 30),
       "hand-pace"},
      {"a burst of 6 presses 40 ms apart among slow ones", turns(20, person) + turns(6, {40}) + turns(20, person),
       "hand-pace"},
      {"10 presses 70 ms apart", turns(20, person) + turns(10, {70}) + turns(20, person), "hand-pace"},
      {"15 gaps in a row within 12 ms", turns(20, far) + turns(15, {200, 206, 212}) + turns(20, far),
       "hand-pace"},
      {"16 gaps in a row spread over 13 ms", turns(16, {200, 213}) + turns(20, person), "hand-pace"},
      {"a held key's repeats keep a metronome's beat, as keyboards do", hold('6', 400, 100, 33), "hand-pace"},
      {"the PC keyboard's default: 500 ms, then 10.9 a second", hold('6', 500, 60, 1000 / 10.9), "hand-pace"},
      {"too few keys to tell", turns(5, {20}), "hand-pace"},
      // Machines.
      {"10 presses 60 ms apart", turns(20, person) + turns(11, {60}) + turns(20, person), "press-rate"},
      {"one key again and again 33 ms apart, with no first delay", run('6', 30, 33), "press-rate"},
      {"a first delay too short to be a keyboard's, 150 ms, then 30 ms", hold('6', 150, 30, 30), "press-rate"},
      {"repeats slower than a keyboard's, 120 ms, after a first delay", hold('6', 300, 30, 120), "metronome"},
      {"presses 20.5-25 ms apart", turns(40, {20.5, 23, 25, 21.7}), "press-rate"},
      {"16 gaps in a row within 12 ms", turns(20, far) + turns(16, {200, 206, 212}) + turns(20, far),
       "metronome"},
      {"a steady 150 ms", turns(40, {150}), "metronome"},
  };
  for (const Case& c : cases) {
    const Pace p = classifyPace(keys(c.steps));
    EXPECT_EQ(p.rule, c.rule) << c.what << ": " << p.reason;
    EXPECT_EQ(p.machine, std::string(c.rule) != "hand-pace") << c.what;
    EXPECT_FALSE(p.reason.empty()) << c.what;
  }
}

}  // namespace
}  // namespace sq
