/*
 * Drives the whole program headlessly, so that a test can play a standard game from title to
 * closing prompt and inspect what the screen showed. playStandardGame hooks the host's idle
 * callback, and each idle moment either lets RouteFinder type one step or captures a finished
 * screen and answers it. RouteFinder keeps no map between steps but reads the board again from the
 * console's pixels, then searches it. The pace functions supply the delay before each step it
 * types.
 */
#include "e2e_support.h"

#include <memory>
#include <random>

#include <unistd.h>

#include <array>
#include <cstdlib>
#include <filesystem>
#include <queue>

#include "app/program_flow.h"
#include "game/game_setup.h"
#include "platform/hosts/headless/screen_capture.h"
#include "platform/files/posix_file_store.h"
#include "platform/console/program.h"

namespace sq::test {

RunResult runWholeProgram(Console& con) {
  PosixFileStore currentDirectory;
  const RunOutcome outcome = runProgram(con, [&] { runGame(con, currentDirectory); });
  return {outcome.exitStatus, outcome.stopped()};
}

// The static name makes one directory per process: a later call goes back to it and finds the
// files left there. mkdtemp replaces the X's in place, so it needs the writable pattern.
std::string enterScratchDirectory() {
  static std::string dir;
  if (dir.empty()) {
    std::string pattern = (std::filesystem::temp_directory_path() / "sq-e2e-XXXXXX").string();
    dir = mkdtemp(pattern.data());
    std::atexit([] { std::filesystem::remove_all(dir); });
  }
  std::filesystem::current_path(dir);
  return dir;
}

StandardGame playStandardGame(double timeOfDay, const std::function<void(HeadlessHost&)>& atList) {
  HeadlessHost host(timeOfDay);
  Console con(host);
  RouteFinder finder(con);
  StandardGame g;
  host.keyAt(0, " ");
  host.keyAt(3, "P");
  host.setIdleLimit(5);
  // Nothing is typed while scripted keys are left. The empty checks on resultLine and list make
  // each screen be captured and answered once, though idle may come again before the screen
  // changes. A caller that passes atList must type the answer itself.
  host.whenIdle = [&](HeadlessHost& h) {
    const Screen& s = con.screen();
    if (h.scriptLeft() > 0 || s.mode() != GRAPHICS_640x480) return;
    if (screenRow(s, 30).find("Crystals:") != std::string::npos) {
      // Overwritten at every look, so the values of the last one remain when the board goes.
      g.statusLine = screenRow(s, 30);
      g.crystalsOnBoardAtEnd = s.pixelsOfColour(CRYSTAL_COLOUR, 1, 29);
      finder.look(h);
    } else if (g.resultLine.empty() && screenRow(s, 1).rfind("It took you", 0) == 0) {
      g.resultLine = screenRow(s, 1);
      h.type("\r");
    } else if (g.list.empty() && screenRow(s, 11).rfind("Press any key to continue", 0) == 0) {
      for (int row = 1; row <= 11; ++row) g.list.push_back(screenRow(s, row));
      g.listColours = colourRow(s, 1);
      g.promptAt = h.now();
      if (atList) atList(h);
      else h.type("\r");
    }
  };
  g.result = runWholeProgram(con);
  g.finderGaveUp = finder.gaveUp();
  g.endedAt = host.now();
  return g;
}

void RouteFinder::look(HeadlessHost& host) {
  if (host.scriptLeft() > 0 || con_.screen().mode() != GRAPHICS_640x480) return;
  // A cell's kind, from the pixels the game itself probes.
  auto px = [&](int row, int column, int x, int y) { return con_.readPixel(8.0f * (column - 1) + x, 16.0f * (row - 1) + y); };
  auto wall = [&](int r, int c) { return px(r, c, 6, 10) == WALL_COLOUR; };
  auto crystal = [&](int r, int c) { return px(r, c, 4, 10) == CRYSTAL_COLOUR && px(r, c, 4, 6) == CRYSTAL_COLOUR; };
  auto person = [&](int r, int c) { return px(r, c, 1, 3) == PLAYER_COLOUR; };

  int startRow = 0, startColumn = 0;
  for (int r = 1; r <= 29 && !startRow; ++r)
    for (int c = 1; c <= 79; ++c)
      if (person(r, c)) {
        startRow = r;
        startColumn = c;
        break;
      }
  if (!startRow) return;  // the person is redrawn on the next pass

  // Breadth-first over the cells the person may stand on (rows 1-29, columns 1-79).
  constexpr int ROWS = 29, COLUMNS = 79;
  // Holds, for each cell, the index in DIRS of the first move on the path to it; -1 means
  // unvisited and 4 marks the start.
  std::array<std::array<int, COLUMNS + 1>, ROWS + 1> firstStep{};
  for (auto& row : firstStep) row.fill(-1);
  struct Dir {
    int dr, dc;
    const char* key;
  };
  constexpr Dir DIRS[] = {{-1, 0, "8"}, {1, 0, "2"}, {0, -1, "4"}, {0, 1, "6"}};
  std::queue<std::pair<int, int>> todo;
  firstStep[startRow][startColumn] = 4;
  todo.push({startRow, startColumn});
  bool anyCrystal = false;
  for (int r = 1; r <= 29; ++r)
    for (int c = 1; c <= 79; ++c) anyCrystal = anyCrystal || crystal(r, c);
  while (!todo.empty()) {
    const auto [r, c] = todo.front();
    todo.pop();
    if (crystal(r, c)) {
      const char* key = DIRS[firstStep[r][c]].key;
      host.type(key, pace_ ? pace_(key) : gap_);
      ++steps_;
      return;
    }
    for (int d = 0; d < 4; ++d) {
      const int nr = r + DIRS[d].dr, nc = c + DIRS[d].dc;
      // The range tests come first because the array and the pixel probes rely on them.
      if (nr < 1 || nr > ROWS || nc < 1 || nc > COLUMNS || firstStep[nr][nc] != -1 || wall(nr, nc)) continue;
      // From (12,40), cell (12,41) gets 3 and (12,42) inherits it, so a crystal there types "6".
      firstStep[nr][nc] = firstStep[r][c] == 4 ? d : firstStep[r][c];
      todo.push({nr, nc});
    }
  }
  // Reached only when the search runs dry, so a board with no crystals left does not count as
  // giving up.
  gaveUp_ = anyCrystal;
}

Pace personPace(unsigned seed) {
  struct Hands {
    std::mt19937 random;
    std::string last;
    bool holding = false;
    double between(double low, double high) { return std::uniform_real_distribution<double>(low, high)(random); }
  };
  // Shared, so copies of the returned function continue one random sequence and one key history.
  auto hands = std::make_shared<Hands>();
  hands->random.seed(seed);
  return [hands](const std::string& key) {
    Hands& h = *hands;
    const bool same = key == h.last;
    h.last = key;
    if (!same) {
      h.holding = false;
      return h.between(0.25, 0.6);
    }
    // A hold lasts until the key changes.
    if (h.holding) return h.between(0.030, 0.040);
    if (h.between(0, 1) < 0.5) {
      h.holding = true;
      return h.between(0.25, 0.5);
    }
    return h.between(0.15, 0.4);
  };
}

Pace steadyPace(double gap) {
  return [gap](const std::string&) { return gap; };
}

Pace jitteredPace(double low, double high, unsigned seed) {
  auto random = std::make_shared<std::mt19937>(seed);
  return [random, low, high](const std::string&) { return std::uniform_real_distribution<double>(low, high)(*random); };
}

}  // namespace sq::test
