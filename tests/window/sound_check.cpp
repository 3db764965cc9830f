// A test tool for the sound tests: reads what SDL's disk audio driver wrote
// (raw mono 32-bit floats) and checks the tones in it against the expected
// frequencies and durations.
//
//   sound_check FILE RATE TONE... [--span SECONDS]
//
// Each TONE is FREQUENCY:SECONDS. A tone is a run of sounding samples; its
// frequency is counted from its sign changes. Frequencies and durations must
// agree within 3 %; with --span, so must the time from the first tone's start
// to the last tone's end.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

namespace {

struct Tone {
  double start, seconds, frequency;
};

// Runs of samples louder than the threshold; gaps shorter than `bridge`
// samples (a square wave's edge) do not end a run.
std::vector<Tone> findTones(const std::vector<float>& s, int rate) {
  constexpr float THRESHOLD = 0.01f;
  const std::size_t bridge = static_cast<std::size_t>(rate / 1000);  // 1 ms
  std::vector<Tone> tones;
  std::size_t i = 0;
  while (i < s.size()) {
    while (i < s.size() && std::fabs(s[i]) <= THRESHOLD) ++i;
    if (i == s.size()) break;
    const std::size_t begin = i;
    std::size_t last = i, flips = 0, firstFlip = 0, lastFlip = 0;
    bool positive = s[i] > 0;
    for (; i < s.size() && i - last <= bridge; ++i) {
      if (std::fabs(s[i]) <= THRESHOLD) continue;
      last = i;
      if ((s[i] > 0) == positive) continue;
      positive = s[i] > 0;
      if (flips++ == 0) firstFlip = i;
      lastFlip = i;
    }
    const double seconds = double(last + 1 - begin) / rate;
    // Whole half-periods between the first and the last sign change, so the
    // tone's ramped edges do not count.
    const double frequency = flips > 1 ? (flips - 1) / 2.0 / (double(lastFlip - firstFlip) / rate) : 0;
    tones.push_back({double(begin) / rate, seconds, frequency});
    i = last + 1;
  }
  return tones;
}

bool near(double got, double want) { return std::fabs(got - want) <= 0.03 * want; }

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4) {
    std::cerr << "usage: sound_check FILE RATE FREQUENCY:SECONDS... [--span SECONDS]\n";
    return 2;
  }
  std::ifstream in(argv[1], std::ios::binary);
  if (!in) {
    std::cerr << argv[1] << ": cannot read\n";
    return 2;
  }
  const int rate = std::atoi(argv[2]);
  std::vector<float> samples;
  for (float f; in.read(reinterpret_cast<char*>(&f), sizeof f);) samples.push_back(f);

  std::vector<Tone> want;
  double span = 0;
  for (int a = 3; a < argc; ++a) {
    const std::string arg = argv[a];
    if (arg == "--span" && a + 1 < argc) {
      span = std::atof(argv[++a]);
      continue;
    }
    const auto colon = arg.find(':');
    want.push_back({0, std::atof(arg.substr(colon + 1).c_str()), std::atof(arg.substr(0, colon).c_str())});
  }

  const std::vector<Tone> got = findTones(samples, rate);
  std::cout << argv[1] << ": " << samples.size() / double(rate) << " s recorded, " << got.size() << " tones\n";
  for (const Tone& t : got)
    std::cout << "  at " << t.start << " s: " << t.frequency << " Hz for " << t.seconds << " s\n";
  int bad = 0;
  if (got.size() != want.size()) {
    std::cerr << "expected " << want.size() << " tones\n";
    return 1;
  }
  for (std::size_t i = 0; i < want.size(); ++i) {
    if (!near(got[i].frequency, want[i].frequency) || !near(got[i].seconds, want[i].seconds)) {
      std::cerr << "tone " << i + 1 << ": expected " << want[i].frequency << " Hz for " << want[i].seconds << " s\n";
      ++bad;
    }
  }
  if (span > 0 && !want.empty()) {
    const double gotSpan = got.back().start + got.back().seconds - got.front().start;
    if (!near(gotSpan, span)) {
      std::cerr << "tones span " << gotSpan << " s, expected " << span << " s\n";
      ++bad;
    }
  }
  return bad ? 1 : 0;
}
