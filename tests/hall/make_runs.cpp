// Writes finished standard games as replays, for the hall's tests and its
// benchmark: each a whole run (title, menu, the game played by the route
// finder at a person's pace, the result, the closing prompt) recorded
// through the replay seam on the headless host, each on its own board (the
// clock at the start differs), so that no two are the same run.
// A person's pace: each step 150-400 ms after the one before, and now and
// then a pause of 250-600 ms more to look at the board, drawn from a
// sequence seeded by the run's number. --machine: every step 50 ms after the last, as a program
// sends them.
// --board N: every run on numbered board N (they differ in their pace).
// Usage: make_runs DIR COUNT [FIRST] [--daily YYYY-MM-DD | --board N] [--machine]
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <string>

#include "../e2e/e2e_support.h"
#include "app/program_flow.h"
#include "platform/console/calendar.h"
#include "platform/hosts/headless/screen_capture.h"
#include "platform/files/overlay_file_store.h"
#include "platform/files/posix_file_store.h"
#include "replay/replay_file.h"
#include "replay/replay_seam.h"

namespace {

// One run on the board that the clock at `timeOfDay` gives; empty when the
// route finder could not clear it.
std::string recordRun(double timeOfDay, const sq::BoardChoice& board, bool machine, unsigned seed) {
  sq::HeadlessHost host(timeOfDay);
  sq::PosixFileStore here;
  sq::OverlayFileStore files(here);  // the best times stay in memory
  sq::ReplaySeam seam(host, files, sq::ReplaySeam::Recording{[&host] { return host.now(); }});
  sq::Console con(seam);
  sq::test::RouteFinder finder(con, 0.05 + (seed % 5) * 0.004);  // a machine's steps; a person's are drawn below
  std::uint32_t draws = seed * 2654435761u + 1;
  auto draw = [&draws](double from, double to) {
    draws = draws * 1664525u + 1013904223u;
    return from + (to - from) * static_cast<double>(draws >> 8) / 16777216.0;
  };
  bool gaveUp = false;
  host.keyAt(0.6, " ");
  host.keyAt(3.1, "P");
  host.setIdleLimit(5);
  int answers = 0;
  host.whenIdle = [&](sq::HeadlessHost& h) {
    const sq::Screen& s = con.screen();
    if (h.scriptLeft() > 0) return;
    if (s.mode() == sq::GRAPHICS_640x480 && sq::screenRow(s, 30).find("Crystals:") != std::string::npos) {
      if (machine) {
        finder.look(h);
        return;
      }
      const double pause = draw(0, 1) < 0.1 ? draw(0.25, 0.6) : 0;
      sq::test::RouteFinder step(con, draw(0.15, 0.4) + pause);
      step.look(h);
      gaveUp = gaveUp || step.gaveUp();
    } else if (answers < 4) {  // the result, the table's prompt: Enter, a moment later
      h.type("\r", 0.6);
      ++answers;
    }
  };
  sq::RunReport report = seam.run(con, [&board](sq::Console& c, sq::FileStore& f) { sq::runGame(c, f, board); });
  if (!report.recording || finder.gaveUp() || gaveUp) return "";
  if (board.dailyDate) report.recording->dailyDate = sq::isoDateText(*board.dailyDate);
  else if (board.standardBoard) report.recording->standardBoard = board.standardBoard;
  return sq::formatReplay(*report.recording);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::cerr << "usage: make_runs DIR COUNT [FIRST] [--daily YYYY-MM-DD | --board N] [--machine] [--start SECONDS]\n";
    return 2;
  }
  const std::string dir = argv[1];
  const int count = std::atoi(argv[2]);
  int first = 0;
  sq::BoardChoice board;
  bool machine = false;
  double start = -1;
  for (int i = 3; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--daily" && i + 1 < argc) board.dailyDate = sq::parseIsoDate(argv[++i]);
    else if (a == "--board" && i + 1 < argc) board.standardBoard = std::atoi(argv[++i]);
    else if (a == "--machine") machine = true;
    else if (a == "--start" && i + 1 < argc) start = std::atof(argv[++i]);
    else first = std::atoi(argv[i]);
  }
  int written = 0;
  for (int n = first; written < count && n < first + count * 4; ++n) {
    // Starts spread over the day, away from midnight; a daily board is the
    // same board whatever the clock, so its runs differ in their pace instead.
    const double at = start >= 0 ? start : 600 + std::fmod(n * 3.37, 85000.0);
    const std::string text = recordRun(at, board, machine, static_cast<unsigned>(n));
    if (text.empty()) continue;
    std::ofstream(dir + "/run-" + std::to_string(written) + ".sqr") << text;
    ++written;
  }
  std::cout << written << " runs in " << dir << "\n";
  return written == count ? 0 : 1;
}
