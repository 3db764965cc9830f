// Helpers for whole-program runs on the headless host.
#pragma once
#include <functional>
#include <string>
#include <vector>

#include "platform/console/console.h"
#include "platform/hosts/headless/headless_host.h"

namespace sq::test {

// How a headless run ended: the program's exit status, or the host stopping
// it because the script ran out of keys.
struct RunResult {
  int exitCode = -1;
  bool stopped = false;
};

// Runs the whole program (title, then menu) on the console, with SCORES.DAT
// in the current directory.
RunResult runWholeProgram(Console& con);

// Makes a fresh empty directory the current one for this test process, so
// that SCORES.DAT of one test never meets another's. Removed at exit.
std::string enterScratchDirectory();

// A player that reads the board from its pixels, as the game does, and
// steers the person to the nearest crystal it can reach. Called from the
// host's whenIdle, it types one step when the game waits for a key.
class RouteFinder {
 public:
  // Each step is typed `gap` seconds after the key before it.
  explicit RouteFinder(Console& con, double gap = 0.05) : con_(con), gap_(gap) {}
  // Each step is typed the gap `pace` gives for it (the step's key) after
  // the key before it: a model of a person's or a machine's hands.
  RouteFinder(Console& con, std::function<double(const std::string& key)> pace) : con_(con), gap_(0), pace_(std::move(pace)) {}
  void look(HeadlessHost& host);
  int steps() const { return steps_; }
  // True once a crystal is on the board that no path reaches.
  bool gaveUp() const { return gaveUp_; }

 private:
  Console& con_;
  double gap_;
  std::function<double(const std::string& key)> pace_;
  int steps_ = 0;
  bool gaveUp_ = false;
};

// Paces for the RouteFinder: the gap before each step, given its key.
using Pace = std::function<double(const std::string& key)>;
// A person's hands: taps 150-400 ms apart, turns slower (250-600 ms), and
// now and then a key held down, which repeats every 30-40 ms after a first
// delay of 250-500 ms. Drawn from a generator seeded with `seed`.
Pace personPace(unsigned seed);
// A machine's: every step the same gap after the one before.
Pace steadyPace(double gap);
// A machine's: gaps drawn evenly from `low` to `high`.
Pace jitteredPace(double low, double high, unsigned seed);

// How a whole standard game went, played by the RouteFinder.
struct StandardGame {
  RunResult result;
  bool finderGaveUp = false;
  std::string statusLine;          // row 30 at the last look at the board
  int crystalsOnBoardAtEnd = -1;   // crystal pixels then
  std::string resultLine;          // row 1 while the result waited for Enter
  std::vector<std::string> list;   // rows 1-11 while the closing prompt waited
  std::string listColours;         // row 1's colours then
  double promptAt = 0, endedAt = 0;
};
// Starts the program with the clock at `timeOfDay` (which gives the board),
// takes the title, chooses "P" and lets the RouteFinder play; Enter answers
// the result, and `atList` the closing prompt (Enter when not set).
StandardGame playStandardGame(double timeOfDay, const std::function<void(HeadlessHost&)>& atList = nullptr);

}  // namespace sq::test
