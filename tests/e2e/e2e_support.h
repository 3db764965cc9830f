// Helpers for whole-program runs on the headless host.
#pragma once
#include <string>

#include "platform/console.h"
#include "platform/headless/headless_host.h"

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
  explicit RouteFinder(Console& con) : con_(con) {}
  void look(HeadlessHost& host);
  int steps() const { return steps_; }
  // True once a crystal is on the board that no path reaches.
  bool gaveUp() const { return gaveUp_; }

 private:
  Console& con_;
  int steps_ = 0;
  bool gaveUp_ = false;
};

}  // namespace sq::test
