// Recording a run and playing it back gives the same game.
#include <gtest/gtest.h>

#include <fstream>

#include "app/program_flow.h"
#include "e2e_support.h"
#include "platform/headless/screen_capture.h"
#include "replay/recorder.h"
#include "replay/replay_player.h"

namespace sq {
namespace {

struct Recorded {
  Replay replay;
  std::vector<std::string> finalScreen;
  std::string path;
};

// Plays from the title with the given keys up front; the route finder
// steers on any board and Enter answers every line input.
Recorded record(double timeOfDay, const std::string& name, const std::function<void(HeadlessHost&)>& script) {
  test::enterScratchDirectory();
  HeadlessHost host(timeOfDay);
  Console con(host);
  Recorded out;
  out.path = name + ".sqr";
  Recorder rec(out.path, [&host] { return host.now(); });
  rec.attach(con);
  test::RouteFinder finder(con);
  host.whenIdle = [&](HeadlessHost& h) {
    if (h.scriptLeft() > 0) return;
    if (con.screen().mode() == GRAPHICS_640x480 && screenRow(con.screen(), 30).find(':') != std::string::npos)
      finder.look(h);
    else if (con.screen().inputCursor().visible)
      h.type("\r", 0.3);
  };
  script(host);
  const test::RunResult r = test::runWholeProgram(con);
  EXPECT_FALSE(r.stopped);
  rec.finish(con, r.exitCode);
  EXPECT_EQ(rec.problem(), "");
  out.replay = rec.replay();
  out.finalScreen = screenLines(con.screen());
  return out;
}

Recorded recordStandardGame() {
  return record(10 * 3600 + 15 * 60 + 30.25, "standard", [](HeadlessHost& h) {
    h.keyAt(0.7, " ");
    h.keyAt(3.2, "p");
  });
}

Recorded recordCustomWorld() {
  return record(21 * 3600 + 0.5, "custom", [](HeadlessHost& h) {
    h.keyAt(0.7, "x");
    h.keyAt(3.2, "M");
    h.typeAt(4, "25\r9\rStars\r", 0.15);
  });
}

TEST(Replay, StandardAndCustomGamesPlayBackTheSame) {
  for (const Recorded& rec : {recordStandardGame(), recordCustomWorld()}) {
    ASSERT_TRUE(rec.replay.elapsedSeconds);
    // The file on disk reads back as what was recorded.
    const ReplayParse loaded = loadReplay(rec.path);
    ASSERT_TRUE(loaded.replay) << loaded.error;
    std::vector<std::string> replayedScreen;
    const ReplayVerdict v = replayHeadless(*loaded.replay, [&](Console& con) {
      try {
        runGame(con);
      } catch (const ProgramEnd&) {
        replayedScreen = screenLines(con.screen());
        throw;
      }
    });
    EXPECT_TRUE(v.matches) << rec.path << ": " << v.summary;
    EXPECT_EQ(replayedScreen, rec.finalScreen) << rec.path;
  }
}

std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST(Replay, PlaybackNeverChangesTheScoresFile) {
  const Recorded rec = recordStandardGame();
  for (const bool present : {true, false}) {
    std::remove("SCORES.DAT");
    std::string table;
    for (int i = 0; i < 10; ++i) table += " 500 \r\n";  // the replayed time would enter it
    if (present) std::ofstream("SCORES.DAT", std::ios::binary) << table;
    const ReplayVerdict v = replayHeadless(rec.replay, [](Console& con) { runGame(con); });
    EXPECT_TRUE(v.matches) << v.summary;
    if (present) EXPECT_EQ(readFile("SCORES.DAT"), table);
    else EXPECT_FALSE(std::ifstream("SCORES.DAT").good());
  }
}

TEST(Replay, AReplayThatGoesApartSaysWhere) {
  Replay r = recordCustomWorld().replay;
  // Answer 26 walls instead of 25: the seed is read on a blank screen, but
  // the start clock, read once the board is drawn, sees another board.
  for (Replay::Event& e : r.events)
    if (e.kind == Replay::Event::keyPress && e.key == "5") {
      e.key = "6";
      break;
    }
  const ReplayVerdict v = replayHeadless(r, [](Console& con) { runGame(con); });
  EXPECT_FALSE(v.matches);
  EXPECT_NE(v.summary.find(": the screen differs from the recording at clock reading 2"), std::string::npos) << v.summary;
  EXPECT_EQ(v.summary.find("line 0"), std::string::npos) << v.summary;
}

TEST(Replay, CutKeysAreNoticed) {
  Replay r = recordStandardGame().replay;
  // Drop the last keys: the program waits for them at the best-times prompt.
  int dropped = 0;
  while (dropped < 2 && !r.events.empty()) {
    if (r.events.back().kind == Replay::Event::keyPress) ++dropped;
    r.events.pop_back();
  }
  const ReplayVerdict v = replayHeadless(r, [](Console& con) { runGame(con); });
  EXPECT_FALSE(v.matches);
  EXPECT_NE(v.summary.find("still waited for a key"), std::string::npos) << v.summary;
}

}  // namespace
}  // namespace sq
