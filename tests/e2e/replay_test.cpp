// Recording a run and playing it back through the replay seam gives the same
// game, at every speed, and the verdict catches every way a run can differ.
#include <gtest/gtest.h>

#include <fstream>
#include <memory>

#include "app/program_flow.h"
#include "e2e_support.h"
#include "platform/hosts/headless/screen_capture.h"
#include "platform/files/posix_file_store.h"
#include "replay/replay_output.h"
#include "replay/replay_seam.h"

namespace sq {
namespace {

void wholeGame(Console& con, FileStore& files) { runGame(con, files); }

struct Recorded {
  Replay replay;
  std::vector<std::string> finalScreen;
  std::string path;
};

// Plays from the title with the given keys up front, recording through the
// seam; the route finder steers on any board and Enter answers every line input.
Recorded record(double timeOfDay, const std::string& name, const std::function<void(HeadlessHost&)>& script) {
  test::enterScratchDirectory();
  HeadlessHost host(timeOfDay);
  PosixFileStore currentDirectory;
  ReplaySeam seam(host, currentDirectory, ReplaySeam::Recording{[&host] { return host.now(); }});
  Console con(seam);
  Recorded out;
  out.path = name + ".sqr";
  test::RouteFinder finder(con);
  host.whenIdle = [&](HeadlessHost& h) {
    if (h.scriptLeft() > 0) return;
    if (con.screen().mode() == GRAPHICS_640x480 && screenRow(con.screen(), 30).find(':') != std::string::npos)
      finder.look(h);
    else if (con.screen().inputCursor().visible)
      h.type("\r", 0.3);
  };
  script(host);
  const RunReport report = seam.run(con, wholeGame);
  EXPECT_FALSE(report.outcome.stopped()) << report.outcome.stopReason;
  EXPECT_TRUE(report.recording);
  if (!report.recording) return out;
  ReplayOutput::Opened file = ReplayOutput::open(out.path, "SCORES.DAT");
  EXPECT_TRUE(file.output) << file.error;
  if (file.output) {
    EXPECT_EQ(file.output->write(*report.recording), "");
  }
  out.replay = *report.recording;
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
    // More keys at once than the buffer holds: the five it drops are no
    // part of the run, so none of them is recorded.
    h.typeAt(0.7, std::string(20, 'x'), 0);
    h.keyAt(3.2, "M");
    h.typeAt(4, "25\r9\rStars\r", 0.15);
  });
}

// The viewer of a watched replay: a host that shows nothing, on a real clock
// of its own that moves only while the seam waits on it, and that presses
// the quit key once that clock has come to `quitAt`.
class Viewer : public Host {
 public:
  double realNow = 0;
  double quitAt = -1;

  void attach(Screen&, KeyBuffer& keys, SoundQueue&) override { keys_ = &keys; }
  void pump() override {
    if (quitAt >= 0 && realNow >= quitAt) keys_->requestQuit();
  }
  // Returns early at the quit, as a real host does when a key comes.
  void idle(double seconds) override {
    // A watch that wakes its host this often has lost its way: stopped, so
    // that a test of it ends.
    if (++waits > MOST_WAITS) throw HostStop{"the viewer was woken more than a million times"};
    realNow += quitAt > realNow ? std::min(seconds, quitAt - realNow) : seconds;
    pump();
  }
  static constexpr long MOST_WAITS = 1000000;
  long waits = 0;  // the seam's waits on this host
  double timeOfDay() override { return 0; }
  void bell() override {}
  bool interactive() const override { return true; }

 private:
  KeyBuffer* keys_ = nullptr;
};

struct Watched {
  RunReport report;
  std::vector<std::string> finalScreen;
};

// Plays the replay on the headless host (speed 0) or watches it at a speed.
Watched play(const Replay& replay, double speed = 0, Viewer* viewer = nullptr) {
  HeadlessHost headless;
  Viewer unseen;
  if (!viewer) viewer = &unseen;
  Host& host = speed == 0 ? static_cast<Host&>(headless) : *viewer;
  PosixFileStore currentDirectory;
  ReplaySeam seam(host, currentDirectory, ReplaySeam::Playback{replay, speed, [viewer] { return viewer->realNow; }});
  Console con(seam);
  Watched w;
  w.report = seam.run(con, wholeGame);
  w.finalScreen = screenLines(con.screen());
  return w;
}

double lastMoment(const Replay& r) { return r.events.back().offset; }

TEST(Replay, StandardAndCustomGamesPlayBackTheSame) {
  for (const Recorded& rec : {recordStandardGame(), recordCustomWorld()}) {
    ASSERT_TRUE(rec.replay.elapsedSeconds);
    // The file on disk reads back as what was recorded.
    const ReplayParse loaded = loadReplay(rec.path);
    ASSERT_TRUE(loaded.replay) << loaded.error;
    EXPECT_EQ(formatReplay(*loaded.replay), formatReplay(rec.replay));
    const Watched w = play(*loaded.replay);
    EXPECT_TRUE(w.report.matches) << rec.path << ": " << w.report.verdict;
    EXPECT_EQ(w.report.exitStatus, 0);
    EXPECT_EQ(w.finalScreen, rec.finalScreen) << rec.path;
  }
  int x = 0;
  for (const Replay::Event& e : recordCustomWorld().replay.events) x += e.kind == Replay::Event::keyPress && e.key == "x";
  EXPECT_EQ(x, static_cast<int>(KeyBuffer::CAPACITY));
}

TEST(Replay, EverySpeedPlaysTheSameGameAtItsPace) {
  const Recorded rec = recordStandardGame();
  const std::string headless = play(rec.replay).report.verdict;
  for (const double speed : {0.5, 1.0, 4.0, 150.0, 1000.0}) {
    Viewer viewer;
    const Watched w = play(rec.replay, speed, &viewer);
    EXPECT_TRUE(w.report.matches) << speed << ": " << w.report.verdict;
    EXPECT_EQ(w.report.verdict, headless) << speed;
    EXPECT_EQ(w.finalScreen, rec.finalScreen) << speed;
    // The viewer's clock has moved by the replay's length over the speed.
    EXPECT_NEAR(viewer.realNow, lastMoment(rec.replay) / speed, 0.01 + 0.01 / speed) << speed;
  }
}

// A pause of days in the middle of the play loop: checked and watched, it
// costs work by the replay's events, never by its length in time, and plays
// the same game to the same verdict.
TEST(Replay, ALongPauseCostsWorkByEventsNotByTime) {
  const Recorded rec = recordStandardGame();
  Replay gapped = rec.replay;
  std::size_t moves = 0, i = 0;
  for (; i < gapped.events.size() && moves < 10; ++i) moves += gapped.events[i].kind == Replay::Event::keyPress;
  for (; i < gapped.events.size(); ++i) gapped.events[i].offset += 6 * 86400.0;
  const Watched checked = play(gapped);
  EXPECT_TRUE(checked.report.matches) << checked.report.verdict;
  EXPECT_EQ(checked.finalScreen, rec.finalScreen);
  Viewer viewer;
  const Watched watched = play(gapped, 1, &viewer);
  EXPECT_EQ(watched.report.verdict, checked.report.verdict);
  EXPECT_NEAR(viewer.realNow, lastMoment(gapped), 0.01);
  // The whole game's waits, the six days' among them: a few for each event.
  EXPECT_LT(viewer.waits, static_cast<long>(20 * gapped.events.size())) << viewer.waits;
}

// A viewer that plays the sound queue it is handed, counting the tones.
class Listener : public Viewer {
 public:
  int tonesHeard = 0;
  void attach(Screen& screen, KeyBuffer& keys, SoundQueue& sound) override {
    Viewer::attach(screen, keys, sound);
    sound_ = &sound;
  }
  void idle(double seconds) override {
    sound_->advance(seconds, [this](const Tone& t, double) { tonesHeard += t.frequency != 0; });
    Viewer::idle(seconds);
  }

 private:
  SoundQueue* sound_ = nullptr;
};

TEST(Replay, PlaybackIsHeardAtSpeedOneOnly) {
  // At speed 1 the viewer hears the run's tones as they were played; at any
  // other speed the music would be wrong, so it hears nothing; the headless
  // check hears nothing either.
  const Recorded rec = recordStandardGame();
  for (const double speed : {0.5, 1.0, 2.0, 1000.0}) {
    Listener listener;
    PosixFileStore currentDirectory;
    ReplaySeam seam(listener, currentDirectory,
                    ReplaySeam::Playback{rec.replay, speed, [&listener] { return listener.realNow; }});
    Console con(seam);
    EXPECT_TRUE(seam.run(con, wholeGame).matches) << speed;
    if (speed == 1) EXPECT_GE(listener.tonesHeard, 10) << "the title's jingle";
    else EXPECT_EQ(listener.tonesHeard, 0) << speed;
  }
  HeadlessHost headless;
  PosixFileStore currentDirectory;
  ReplaySeam seam(headless, currentDirectory, ReplaySeam::Playback{rec.replay, 0, {}});
  Console con(seam);
  EXPECT_TRUE(seam.run(con, wholeGame).matches);
  EXPECT_TRUE(headless.sounds().empty());
}

TEST(Replay, TheViewersQuitEndsAWatchedReplay) {
  const Recorded rec = recordCustomWorld();
  Viewer viewer;
  viewer.quitAt = 1.0;  // real seconds: at speed 2, two seconds into the replay
  const Watched w = play(rec.replay, 2, &viewer);
  EXPECT_LT(viewer.realNow, 1.1);
  EXPECT_EQ(w.report.outcome.exitStatus, 0);
  EXPECT_EQ(w.report.exitStatus, 0);
  EXPECT_NE(w.report.verdict.find("the viewer stopped it after 15 of "), std::string::npos) << w.report.verdict;
}

// A host whose wait for the next thing that can matter brings a key, and
// that counts the waits of each kind it is handed.
class WaitingHost : public Host {
 public:
  int awaited = 0;
  int idled = 0;

  void attach(Screen&, KeyBuffer& keys, SoundQueue&) override { keys_ = &keys; }
  void pump() override {}
  void idle(double) override { ++idled; }
  void awaitEvent(double) override {
    ++awaited;
    keys_->push("x");
  }
  double timeOfDay() override { return 0; }
  void bell() override {}
  bool interactive() const override { return false; }

 private:
  KeyBuffer* keys_ = nullptr;
};

TEST(Replay, LiveAndRecordingTheHostKeepsItsOwnWaitForAKey) {
  for (const bool recording : {false, true}) {
    SCOPED_TRACE(recording ? "recording" : "live");
    test::enterScratchDirectory();
    WaitingHost host;
    PosixFileStore files;
    std::unique_ptr<ReplaySeam> seam =
        recording ? std::make_unique<ReplaySeam>(host, files, ReplaySeam::Recording{[] { return 0.0; }})
                  : std::make_unique<ReplaySeam>(host, files, ReplaySeam::Live{});
    Console con(*seam);
    std::string key;
    const RunReport report = seam->run(con, [&key](Console& c, FileStore&) {
      key = c.pollKey();
      c.endProgram();
    });
    EXPECT_EQ(key, "x");
    EXPECT_EQ(host.awaited, 1);
    EXPECT_EQ(host.idled, 0);
    if (recording) {
      ASSERT_TRUE(report.recording);
      ASSERT_EQ(report.recording->events.size(), 1u);
      EXPECT_EQ(report.recording->events[0].key, "x");
    }
  }
}

TEST(Replay, AWaitLastsAsLongInPlaybackAsWhenRecorded) {
  // The fatal report's short pause drops a key pressed during it, in the
  // recording (on the host's clock) and in playback (on the seam's).
  const auto failing = [](Console& con, FileStore&) { con.moveCursor(99, 1); };
  HeadlessHost host;
  PosixFileStore currentDirectory;
  ReplaySeam recording(host, currentDirectory, ReplaySeam::Recording{[&host] { return host.now(); }});
  Console con(recording);
  host.keyAt(0.1, "a");  // inside the pause
  host.keyAt(1, "b");    // ends the report
  const RunReport recorded = recording.run(con, failing);
  ASSERT_TRUE(recorded.recording) << recorded.outcome.stopReason;
  EXPECT_EQ(recorded.outcome.exitStatus, 1);
  EXPECT_NEAR(host.now(), 1, 1e-9);

  HeadlessHost viewer;
  ReplaySeam playback(viewer, currentDirectory, ReplaySeam::Playback{*recorded.recording, 0, {}});
  Console again(playback);
  const RunReport played = playback.run(again, failing);
  EXPECT_TRUE(played.matches) << played.verdict;
  EXPECT_EQ(screenLines(again.screen()), screenLines(con.screen()));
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
    const Watched w = play(rec.replay);
    EXPECT_TRUE(w.report.matches) << w.report.verdict;
    if (present) EXPECT_EQ(readFile("SCORES.DAT"), table);
    else EXPECT_FALSE(std::ifstream("SCORES.DAT").good());
  }
}

// A store whose saves never reach the disk: every commit fails, as on a full one.
class FullDisk : public FileStore {
 public:
  explicit FullDisk(FileStore& below) : below_(below) {}
  std::unique_ptr<FileReader> openForReading(const std::string& name) override { return below_.openForReading(name); }
  std::unique_ptr<FileWriter> openForWriting(const std::string&) override {
    struct Failing : FileWriter {
      void write(std::string_view) override {}
      void commit() override { fail("Disk full", ""); }
    };
    return std::make_unique<Failing>();
  }
  std::unique_ptr<FileLock> lock(const std::string& name, const LockWait& wait) override { return below_.lock(name, wait); }

 private:
  FileStore& below_;
};

TEST(Replay, AGameWhoseSaveFailedPlaysBackTheSame) {
  // Recorded where SCORES.DAT holds ten times the game beats, on a disk that
  // takes no save: the fatal report and exit status 1 (a failure after a
  // good load is not recovered). The playback's store
  // would save in memory; it fails the same save the same way instead, and
  // with SCORES.DAT there or not, the run comes out as recorded.
  test::enterScratchDirectory();
  std::string table;
  for (int i = 0; i < 10; ++i) table += " 5000 \r\n";
  std::ofstream("SCORES.DAT", std::ios::binary) << table;
  HeadlessHost host(10 * 3600 + 15 * 60 + 30.25);
  PosixFileStore disk;
  FullDisk full(disk);
  ReplaySeam seam(host, full, ReplaySeam::Recording{[&host] { return host.now(); }});
  Console con(seam);
  test::RouteFinder finder(con);
  host.keyAt(0.7, " ");
  host.keyAt(3.2, "p");
  host.whenIdle = [&](HeadlessHost& h) {
    if (h.scriptLeft() > 0) return;
    if (con.screen().mode() == GRAPHICS_640x480 && screenRow(con.screen(), 30).find(':') != std::string::npos)
      finder.look(h);
    else
      h.type("\r", 0.3);
  };
  const RunReport report = seam.run(con, wholeGame);
  ASSERT_TRUE(report.recording) << report.outcome.stopReason;
  EXPECT_EQ(report.exitStatus, 1);
  const std::string text = formatReplay(*report.recording);
  EXPECT_NE(text.find("\nfile commit 1 Disk full\nend 1 "), std::string::npos) << text;
  const ReplayParse loaded = parseReplay(text);
  ASSERT_TRUE(loaded.replay) << loaded.error;
  for (const bool present : {true, false}) {
    if (!present) std::remove("SCORES.DAT");
    const Watched w = play(*loaded.replay);
    EXPECT_TRUE(w.report.matches) << present << ": " << w.report.verdict;
    EXPECT_EQ(w.report.exitStatus, 0) << present;
    EXPECT_EQ(w.report.outcome.exitStatus, 1) << present;
  }

  // The same replay without its failures goes apart where the save succeeds;
  // a failure that never comes is named.
  Replay without = *loaded.replay;
  without.fileFailures.clear();
  EXPECT_FALSE(play(without).report.matches);
  Replay extra = *loaded.replay;
  extra.fileFailures.push_back({FileOperation::commit, 2, "Disk full"});
  const Watched apart = play(extra);
  EXPECT_FALSE(apart.report.matches);
  EXPECT_NE(apart.report.verdict.find("1 recorded file failure never came"), std::string::npos) << apart.report.verdict;
}

TEST(Replay, ARecordingHandsOutEachLineAsItIsMade) {
  // A live run's lines leave as the game makes them: the first ones, with a
  // board known before the run, at the start, each event at its moment, the
  // end line at the end; together they are the replay's file.
  test::enterScratchDirectory();
  HeadlessHost host(10 * 3600 + 15 * 60 + 30.25);
  PosixFileStore currentDirectory;
  std::vector<std::pair<std::string, double>> lines;  // each line and the run's moment when it was handed out
  ReplaySeam::Recording recording{[&host] { return host.now(); }};
  recording.lines = [&](const std::string& line) { lines.emplace_back(line, host.now()); };
  recording.standardBoard = 4242;
  ReplaySeam seam(host, currentDirectory, std::move(recording));
  Console con(seam);
  test::RouteFinder finder(con);
  host.keyAt(0.7, " ");
  host.keyAt(3.2, "p");
  host.whenIdle = [&](HeadlessHost& h) {
    if (h.scriptLeft() > 0) return;
    if (con.screen().mode() == GRAPHICS_640x480 && screenRow(con.screen(), 30).find(':') != std::string::npos)
      finder.look(h);
    else if (con.screen().inputCursor().visible)
      h.type("\r", 0.3);
  };
  BoardChoice board;
  board.standardBoard = 4242;
  const RunReport report = seam.run(con, [&board](Console& c, FileStore& f) { runGame(c, f, board); });
  ASSERT_TRUE(report.recording) << report.outcome.stopReason;
  ASSERT_TRUE(report.recording->elapsedSeconds);
  ASSERT_GT(lines.size(), 10u);
  // The first line gives the version that holds file failures; the rest is the file's text.
  EXPECT_EQ(lines[0].first, "shimmerquestling replay 2");
  const std::string file = formatReplay(*report.recording);
  std::string text;
  for (std::size_t i = 1; i < lines.size(); ++i) text += lines[i].first + "\n";
  EXPECT_EQ(text, file.substr(file.find('\n') + 1));
  EXPECT_EQ(lines[3].first, "board standard 4242");
  EXPECT_EQ(lines[3].second, 0);
  EXPECT_TRUE(lines.back().first.starts_with("end 0 "));
  for (std::size_t i = 4; i < lines.size(); ++i) {
    if (!lines[i].first.starts_with("key ") && !lines[i].first.starts_with("clock ")) continue;
    const std::string moment = lines[i].first.substr(lines[i].first.find(' ') + 1, 15);
    EXPECT_NEAR(std::stod(moment), lines[i].second, 1e-6) << lines[i].first;
  }
}

// A keyboard that never lets go: every look at it finds one more key.
class KeyFlood : public Host {
 public:
  void attach(Screen&, KeyBuffer& keys, SoundQueue&) override { keys_ = &keys; }
  void pump() override { keys_->push("4"); }
  void idle(double) override { pump(); }
  double timeOfDay() override { return 0; }
  void bell() override {}
  bool interactive() const override { return true; }

 private:
  KeyBuffer* keys_ = nullptr;
};

TEST(Replay, ARecordingStopsAtTheSizeAReaderTakes) {
  // A program that takes `keys` keys from the flood and ends. Each takes a
  // line of 16 bytes ("key 0.000000 34"): a million fit in a replay file, a
  // million and a half do not.
  const auto recordFlood = [](std::size_t keys, std::size_t& taken) {
    KeyFlood flood;
    PosixFileStore files;
    ReplaySeam seam(flood, files, ReplaySeam::Recording{[] { return 0.0; }});
    Console con(seam);
    taken = 0;
    RunReport report = seam.run(con, [&](Console& c, FileStore&) {
      while (taken < keys) taken += !c.pollKey().empty();
      c.endProgram();
    });
    return report;
  };
  test::enterScratchDirectory();
  std::size_t taken = 0;
  const RunReport kept = recordFlood(1000000, taken);
  EXPECT_EQ(kept.recordingLost, "");
  ASSERT_TRUE(kept.recording);
  EXPECT_EQ(kept.recording->events.size(), 1000000u);
  ReplayOutput::Opened file = ReplayOutput::open("kept.sqr", "SCORES.DAT");
  ASSERT_TRUE(file.output) << file.error;
  EXPECT_EQ(file.output->write(*kept.recording), "");
  const ReplayParse loaded = loadReplay("kept.sqr");
  EXPECT_TRUE(loaded.replay) << loaded.error;
  EXPECT_LE(formatReplay(*kept.recording).size(), REPLAY_FILE_LIMIT);

  // Beyond that the recording stops and the run goes on to its end; the
  // report holds no replay, and says why in one line.
  const RunReport lost = recordFlood(1500000, taken);
  EXPECT_EQ(taken, 1500000u);
  EXPECT_EQ(lost.outcome.exitStatus, 0);
  EXPECT_FALSE(lost.recording);
  EXPECT_EQ(lost.recordingLost,
            "the recording reached the 16 MiB a replay may hold 0 s into the run (a flood of keys); the game was not recorded");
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
  const Watched w = play(r);
  EXPECT_FALSE(w.report.matches);
  EXPECT_EQ(w.report.exitStatus, 1);
  EXPECT_NE(w.report.verdict.find(": the screen differs from the recording at clock reading 2"), std::string::npos)
      << w.report.verdict;
  EXPECT_EQ(w.report.verdict.find("line 0"), std::string::npos) << w.report.verdict;
}

// Each way the end of a run can differ from its recording, made by changing
// a recorded standard game, and what the verdict says of it.
TEST(Replay, TheVerdictChecksTheWholeEnding) {
  const Replay recorded = recordStandardGame().replay;
  struct Case {
    const char* what;
    std::function<void(Replay&)> change;
    const char* says;
  } cases[] = {
      {"the last keys cut off",
       [](Replay& r) {
         for (int dropped = 0; dropped < 2;) {
           if (r.events.back().kind == Replay::Event::keyPress) ++dropped;
           r.events.pop_back();
         }
       },
       "stopped, no game finished; does not match the recording: the program still waited for a key"},
      {"one move key reversed",
       [](Replay& r) {
         for (Replay::Event& e : r.events)
           if (e.kind == Replay::Event::keyPress && (e.key == "4" || e.key == "6")) {
             e.key = e.key == "4" ? "6" : "4";
             break;
           }
       },
       "does not match the recording: "},
      {"a key after the end",
       [](Replay& r) {
         r.events.push_back({Replay::Event::keyPress, lastMoment(r) + 1, "y"});
       },
       "does not match the recording: the program ended with 1 recorded event still to come"},
      {"a clock reading after the end",
       [](Replay& r) {
         Replay::Event e = *std::find_if(r.events.rbegin(), r.events.rend(),
                                         [](const Replay::Event& x) { return x.kind == Replay::Event::clock; });
         e.offset = lastMoment(r);
         r.events.push_back(e);
       },
       "does not match the recording: the program read the clock 1 time less than recorded"},
      {"another exit status", [](Replay& r) { r.exitStatus = 1; },
       "does not match the recording: it ended with exit status 0, the recording with 1"},
      {"another game time", [](Replay& r) { *r.elapsedSeconds += 1; },
       "does not match the recording: the game's time differs from the recording"},
      {"no game time", [](Replay& r) { r.elapsedSeconds.reset(); },
       "does not match the recording: the game's time differs from the recording"},
      {"another last screen", [](Replay& r) { r.finalScreen ^= 1; },
       "ended with exit status 0, time 11 s; does not match the recording: the last screen differs from the recording"},
  };
  ASSERT_EQ(*recorded.elapsedSeconds, 11);
  for (const Case& c : cases) {
    Replay r = recorded;
    c.change(r);
    const Watched w = play(r);
    EXPECT_FALSE(w.report.matches) << c.what;
    EXPECT_EQ(w.report.exitStatus, 1) << c.what;
    EXPECT_NE(w.report.verdict.find(c.says), std::string::npos) << c.what << ": " << w.report.verdict;
    // Watching the same replay comes to the same verdict.
    EXPECT_EQ(play(r, 1000).report.verdict, w.report.verdict) << c.what;
  }
}

}  // namespace
}  // namespace sq
