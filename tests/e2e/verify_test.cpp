// The verifier: honest runs are accepted, and each forged replay is refused
// for the rule it breaks.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <set>
#include <functional>
#include <sstream>

#include "app/program_flow.h"
#include "e2e_support.h"
#include "game/board.h"
#include "game/daily_board.h"
#include "platform/console/clock.h"
#include "platform/console/random.h"
#include "platform/files/posix_file_store.h"
#include "platform/hosts/headless/screen_capture.h"
#include "replay/replay_seam.h"
#include "scores/best_times.h"
#include "verify/verifier.h"

namespace sq {
namespace {

// The tests below spell this date out as 2026-12-25, in verdicts, in a forged replay and in the
// board's caption, so a new date here needs those texts changed as well.
const CivilDate CHRISTMAS{2026, 12, 25};

// A standard game from the title, on the date's board (or, without a date,
// on the board the clock at `timeOfDay` gives), recorded through the seam:
// the route finder steps at `pace` (a person's, unless a test says) and Enter
// answers every prompt. A `quitAt` from 0 on closes the game at that moment.
Replay recordGame(std::optional<CivilDate> date, double timeOfDay, test::Pace pace = test::personPace(1),
                  double quitAt = -1, std::optional<int> boardNumber = std::nullopt) {
  test::enterScratchDirectory();
  HeadlessHost host(timeOfDay);
  PosixFileStore files;
  ReplaySeam seam(host, files, ReplaySeam::Recording{[&host] { return host.now(); }});
  Console con(seam);
  test::RouteFinder finder(con, std::move(pace));
  host.keyAt(0.8, " ");
  host.keyAt(3.4, "p");
  if (quitAt >= 0) host.quitAt(quitAt);
  host.whenIdle = [&](HeadlessHost& h) {
    if (h.scriptLeft() > 0) return;
    const Screen& s = con.screen();
    if (s.mode() == GRAPHICS_640x480 && screenRow(s, 30).find("Crystals:") != std::string::npos)
      finder.look(h);
    else if (s.inputCursor().visible || screenRow(s, 11).rfind(CLOSING_PROMPT, 0) == 0)
      h.type("\r", 0.6);
  };
  BoardChoice board;
  board.dailyDate = date;
  board.standardBoard = boardNumber;
  const RunReport report = seam.run(con, [&board](Console& c, FileStore& f) { runGame(c, f, board); });
  EXPECT_TRUE(report.recording) << report.outcome.stopReason;
  if (!report.recording) return {};
  Replay r = *report.recording;
  if (date) r.dailyDate = isoDateText(*date);
  r.standardBoard = boardNumber;
  return r;
}

// Binary mode keeps line ends as they are on disk. A file that cannot be opened gives an empty
// string, so a wrong path shows up as a refused replay and not as a file error.
std::string fileText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

std::string checkedIn(const std::string& name) { return fileText(std::string(SQ_REPLAYS) + "/" + name); }

// Recorded on the first call and then shared by the tests of this process, so a test that wants to
// alter it has to work on a copy.
const Replay& honestDaily() {
  static const Replay r = recordGame(CHRISTMAS, 14 * 3600 + 5.5);
  return r;
}
// The player set the clock to get this board.
const Replay& honestOwn() {
  static const Replay r = recordGame(std::nullopt, 9 * 3600 + 2.25);
  return r;
}

// Puts the events back in the order of their moments.
void sortByMoment(Replay& r) {
  std::stable_sort(r.events.begin(), r.events.end(),
                   [](const Replay::Event& a, const Replay::Event& b) { return a.offset < b.offset; });
}

// Moves the last clock reading to `after` seconds after the one before it,
// its value to match, and sets the end line's time to what that reading
// makes of the game: a forger's edit of the clock lines alone.
void moveLastReading(Replay& r, double after) {
  Replay::Event* last = nullptr;
  Replay::Event* before = nullptr;
  for (Replay::Event& e : r.events)
    if (e.kind == Replay::Event::clock) {
      before = last;
      last = &e;
    }
  last->offset = before->offset + after;
  last->reading = before->reading + static_cast<float>(after);
  float elapsed = last->reading - before->reading;
  if (elapsed < 0) elapsed += 86400;
  r.elapsedSeconds = std::floor(elapsed);
  sortByMoment(r);
}

// The eleventh key that follows a pressed key (no held key's repeat: more
// than 0.1 s after the key before it) moved to `gap` seconds after it.
void keysApart(Replay& r, double gap) {
  std::size_t seen = 0;
  for (std::size_t i = 2; i < r.events.size(); ++i) {
    const Replay::Event &a = r.events[i - 2], &b = r.events[i - 1], &c = r.events[i];
    if (a.kind != Replay::Event::keyPress || b.kind != Replay::Event::keyPress || c.kind != Replay::Event::keyPress ||
        b.offset - a.offset < 0.1 || c.offset - b.offset < 0.1 || seen++ < 10)
      continue;
    r.events[i].offset = b.offset + gap;
    return;
  }
  ADD_FAILURE() << "no key to move";
}

// Every turn out of a held key rolled onto the next key: pressed 8 ms after
// the held key's last repeat, as a finger already on it does.
int rollOutOfHolds(Replay& r) {
  int rolled = 0;
  for (std::size_t i = 3; i < r.events.size(); ++i) {
    const Replay::Event &a = r.events[i - 3], &b = r.events[i - 2], &c = r.events[i - 1];
    Replay::Event& d = r.events[i];
    const bool held = a.kind == Replay::Event::keyPress && b.kind == Replay::Event::keyPress &&
                      c.kind == Replay::Event::keyPress && a.key == b.key && b.key == c.key &&
                      c.offset - b.offset < 0.045 && b.offset - a.offset < 0.045;
    if (held && d.kind == Replay::Event::keyPress && !(d.key == c.key)) {
      d.offset = c.offset + 0.008;
      ++rolled;
    }
  }
  return rolled;
}

TEST(Verify, HonestRunsAreVerified) {
  struct Case {
    const char* what;
    std::string text;
    const char* board;
  };
  const Case cases[] = {
      {"a daily game played at a human pace", formatReplay(honestDaily()), "2026-12-25"},
      {"a game on a board of the player's own", formatReplay(honestOwn()), "own board"},
      {"the checked-in standard game", checkedIn("standard.sqr"), "own board"},
      {"the checked-in daily game", checkedIn("daily.sqr"), "2026-12-25"},
  };
  // The same game with the arrow keys acting as 8, 4, 6 and 2, which the
  // replay does not record.
  Replay arrows = honestDaily();
  for (Replay::Event& e : arrows.events) {
    if (e.kind != Replay::Event::keyPress) continue;
    if (e.key == "8") e.key = extendedKey(scan::UP);
    if (e.key == "2") e.key = extendedKey(scan::DOWN);
    if (e.key == "4") e.key = extendedKey(scan::LEFT);
    if (e.key == "6") e.key = extendedKey(scan::RIGHT);
  }
  const Case withArrows{"a daily game played with the arrow keys", formatReplay(arrows), "2026-12-25"};
  std::string commented = formatReplay(honestDaily());
  for (std::size_t at = commented.find('\n'); at != std::string::npos; at = commented.find('\n', at + 1)) {
    commented.insert(at + 1, "# a comment\n");
    at += 12;
  }
  const Case withComments{"a daily game with a comment after every line, line 2 too", commented, "2026-12-25"};
  Replay twenty = honestDaily();
  keysApart(twenty, 0.020);
  const Case twentyMs{"a key exactly 20.000 ms after the one before", formatReplay(twenty), "2026-12-25"};
  Replay rolled = honestDaily();
  EXPECT_GT(rollOutOfHolds(rolled), 3);
  const Case rolling{"turns rolled out of held keys, 8 ms after the last repeat", formatReplay(rolled), "2026-12-25"};
  for (const Case& c : {cases[0], cases[1], cases[2], cases[3], withArrows, withComments, twentyMs, rolling}) {
    const Verdict v = verifyReplay(c.text);
    EXPECT_TRUE(v.verified) << c.what << ": " << v.rule << ": " << v.reason;
    EXPECT_EQ(v.dailyDate.value_or("own board"), c.board) << c.what;
    ASSERT_TRUE(v.timeSeconds) << c.what;
    EXPECT_GT(v.keys, 20u) << c.what;
  }
  for (const Replay* r : {&honestDaily(), &honestOwn(), static_cast<const Replay*>(&rolled)})
    EXPECT_EQ(verifyReplay(formatReplay(*r)).pace, "person") << formatReplay(*r).substr(0, 80);
  const Verdict daily = verifyReplay(formatReplay(honestDaily()));
  EXPECT_EQ(daily.json(), "{\"verified\":true,\"board\":\"2026-12-25\",\"time\":" +
                              std::to_string(*daily.timeSeconds) + ",\"keys\":" + std::to_string(daily.keys) +
                              ",\"pace\":\"" + daily.pace + "\",\"paceRule\":\"" + daily.paceRule + "\"}");
  EXPECT_EQ(daily.timeSeconds, static_cast<int>(*honestDaily().elapsedSeconds));
}

TEST(Verify, AnOwnBoardsRunEndsWithItsGame) {
  // The best-times step's keys are not the run's: another name typed there
  // leaves the run's keys, their digest and their moments as they were, so
  // a copy is still a copy.
  Replay renamed = honestOwn();
  renamed.events.push_back({Replay::Event::keyPress, renamed.events.back().offset + 0.3, "Z"});
  const Verdict a = verifyReplay(formatReplay(honestOwn())), b = verifyReplay(formatReplay(renamed));
  ASSERT_TRUE(a.verified && b.verified) << b.rule << ": " << b.reason;
  EXPECT_EQ(a.keysDigest, b.keysDigest);
  EXPECT_EQ(a.keys, b.keys);
  EXPECT_TRUE(sameRun(a.keyMoments, b.keyMoments));
  const RunKeys byText = runKeysOf(*parseReplay(formatReplay(renamed)).replay);
  EXPECT_EQ(byText.digest, b.keysDigest);
  EXPECT_EQ(byText.moments, b.keyMoments);
  // On a date's board every key is the run's.
  EXPECT_EQ(runKeysOf(honestDaily()).count, verifyReplay(formatReplay(honestDaily())).keys);
}

TEST(Verify, AnOwnBoardIsJudgedToTheGamesEndWhateverTheTableThenShowed) {
  // Recorded with a full table of better times: no name was asked, and the
  // list showed them. The verifier has no SCORES.DAT, and need not.
  test::enterScratchDirectory();
  {
    // The inner block closes the stream, so the whole table is on the disk before the game is
    // recorded.
    std::ofstream scores("SCORES.DAT", std::ios::binary);
    for (int i = 1; i <= 10; ++i) scores << " " << i << " \r\n";
  }
  const Replay r = recordGame(std::nullopt, 9 * 3600 + 2.25);
  std::remove("SCORES.DAT");
  const Verdict v = verifyReplay(formatReplay(r));
  EXPECT_TRUE(v.verified) << v.rule << ": " << v.reason;
}

TEST(Verify, EachForgeryIsRefusedForItsOwnRule) {
  using Edit = std::function<void(Replay&)>;
  const Replay givenUp = recordGame(CHRISTMAS, 14 * 3600 + 5.5, test::personPace(2), 10);
  struct Forgery {
    const char* what;
    const Replay& from;
    Edit edit;
    const char* rule;
  };
  const Forgery forgeries[] = {
      {"clock readings shifted", honestDaily(),
       [](Replay& r) {
         for (Replay::Event& e : r.events)
           if (e.kind == Replay::Event::clock) e.reading -= 3;
       },
       "clock-moment"},
      {"key moments compressed 2x", honestDaily(),
       [](Replay& r) {
         for (Replay::Event& e : r.events) e.offset /= 2;
       },
       "clock-moment"},
      {"the last reading moved to 0.06 s after the one before, the end line's time to match", honestDaily(),
       [](Replay& r) { moveLastReading(r, 0.06); }, "clock-moment"},
      {"the same on a board of the player's own", honestOwn(), [](Replay& r) { moveLastReading(r, 0.06); },
       "clock-moment"},
      {"the last reading moved to just before the one before (a day less a moment)", honestDaily(),
       [](Replay& r) { moveLastReading(r, -0.05); }, "clock-moment"},
      {"a reading 0.2 s from its moment, its value to match", honestDaily(),
       [](Replay& r) {
         for (auto e = r.events.rbegin(); e != r.events.rend(); ++e)
           if (e->kind == Replay::Event::clock) {
             e->offset -= 0.2;
             e->reading -= 0.2f;
             break;
           }
         sortByMoment(r);
       },
       "clock-moment"},
      {"file lines on a daily board, which touches no file", honestDaily(),
       [](Replay& r) { r.fileFailures.push_back({FileOperation::commit, 1, "Disk full"}); }, "file-lines"},
      {"an exit status no finished game on an own board ends with", honestOwn(), [](Replay& r) { r.exitStatus = 7; },
       "end-line"},
      {"status 1 with no failure after the game", honestOwn(), [](Replay& r) { r.exitStatus = 1; }, "end-line"},
      {"a clock reading after an own board's game, where the program reads none", honestOwn(),
       [](Replay& r) {
         Replay::Event e{Replay::Event::clock, r.events.back().offset + 0.5, {}};
         e.reading = clockReading(std::fmod(r.startTimeOfDay + e.offset, 86400.0));
         r.events.push_back(e);
       },
       "plays-back"},
      {"a daily replay on another date's board", honestDaily(), [](Replay& r) { r.dailyDate = "2026-12-26"; },
       "daily-board"},
      {"a board from a chosen clock reading presented as daily", honestOwn(),
       [](Replay& r) { r.dailyDate = "2026-12-25"; }, "daily-board"},
      {"keys 1 ms apart", honestDaily(), [](Replay& r) { keysApart(r, 0.001); }, "key-spacing"},
      {"keys 10 ms apart", honestDaily(), [](Replay& r) { keysApart(r, 0.010); }, "key-spacing"},
      {"keys 19.999 ms apart", honestDaily(), [](Replay& r) { keysApart(r, 0.019999); }, "key-spacing"},
      {"a key after the end", honestDaily(),
       [](Replay& r) { r.events.push_back({Replay::Event::keyPress, r.events.back().offset + 1, "8"}); },
       "key-after-end"},
      {"keys the game never read (typed while the title's tune filled the buffer)", honestDaily(),
       [](Replay& r) {
         for (int i = 0; i < 20; ++i)
           r.events.insert(r.events.begin() + i, {Replay::Event::keyPress, 0.1 + 0.03 * i, "x"});
       },
       "key-unread"},
      {"the end line's time edited", honestDaily(), [](Replay& r) { *r.elapsedSeconds -= 5; }, "plays-back"},
      {"a screen that differs from the game's", honestDaily(),
       [](Replay& r) {
         for (auto e = r.events.rbegin(); e != r.events.rend(); ++e)
           if (e->kind == Replay::Event::clock) {
             e->screen ^= 1;
             break;
           }
       },
       "plays-back"},
      {"the end line's time edited, on a board of the player's own", honestOwn(),
       [](Replay& r) { *r.elapsedSeconds += 1; }, "plays-back"},
      {"a daily game given up half-way", givenUp, [](Replay&) {}, "no-finished-game"},
      {"a span beyond the bound", honestDaily(),
       [](Replay& r) { r.events.push_back({Replay::Event::keyPress, 3700, "8"}); }, "limits"},
  };
  for (const Forgery& f : forgeries) {
    Replay r = f.from;
    f.edit(r);
    const Verdict v = verifyReplay(formatReplay(r));
    EXPECT_FALSE(v.verified) << f.what;
    EXPECT_EQ(v.rule, f.rule) << f.what << ": " << v.reason;
    EXPECT_FALSE(v.reason.empty()) << f.what;
  }

  struct TextForgery {
    const char* what;
    std::string text;
    const char* rule;
  };
  const std::string daily = formatReplay(honestDaily());
  std::string million = daily.substr(0, daily.find("end "));
  char last[64];
  std::snprintf(last, sizeof last, "key %.6f 38\n", honestDaily().events.back().offset);
  for (int i = 0; i < 1000000; ++i) million += last;
  million += daily.substr(daily.find("end "));
  std::string comments;
  for (int i = 0; i < 60000; ++i) comments += "#\n";
  std::string padded = daily;
  padded.insert(padded.find("key "), comments);
  const TextForgery texts[] = {
      {"a file padded with comments past the line bound", padded, "limits"},
      {"a replay cut short", daily.substr(0, daily.rfind("key ")), "format"},
      {"10^6 events", million, "limits"},
      {"a custom world, no standard game", checkedIn("custom.sqr"), "no-finished-game"},
      {"not a replay at all", "\x01\xff{\"", "format"},
  };
  for (const TextForgery& f : texts) {
    const Verdict v = verifyReplay(f.text);
    EXPECT_FALSE(v.verified) << f.what;
    EXPECT_EQ(v.rule, f.rule) << f.what << ": " << v.reason;
  }
}

TEST(Verify, APersonsPaceAndAMachinesAreToldApart) {
  // The route finder's runs at many paces: each verifies (pace refuses no
  // run), and each goes on the list its pace says.
  struct Case {
    const char* what;
    test::Pace pace;
    const char* paceIs;
    const char* rule;
  };
  const Case cases[] = {
      {"a person, first hands", test::personPace(11), "person", "hand-pace"},
      {"a person, second hands", test::personPace(12), "person", "hand-pace"},
      {"a person, third hands", test::personPace(13), "person", "hand-pace"},
      {"a machine every 20 ms", test::steadyPace(0.020), "machine", "press-rate"},
      {"a machine every 40 ms", test::steadyPace(0.040), "machine", "press-rate"},
      {"a machine every 60 ms", test::steadyPace(0.060), "machine", "press-rate"},
      {"a machine every 20.5-25 ms", test::jitteredPace(0.0205, 0.025, 5), "machine", "press-rate"},
      {"a machine every 20-60 ms", test::jitteredPace(0.020, 0.060, 6), "machine", "press-rate"},
      {"a metronome at 150 ms", test::steadyPace(0.150), "machine", "metronome"},
      {"a metronome at 300 ms", test::steadyPace(0.300), "machine", "metronome"},
      {"a metronome at 200-205 ms", test::jitteredPace(0.200, 0.205, 7), "machine", "metronome"},
  };
  for (const Case& c : cases) {
    const Verdict v = verifyReplay(formatReplay(recordGame(CHRISTMAS, 10 * 3600, c.pace)));
    EXPECT_TRUE(v.verified) << c.what << ": " << v.rule << ": " << v.reason;
    EXPECT_EQ(v.pace, c.paceIs) << c.what << ": " << v.reason;
    EXPECT_EQ(v.paceRule, c.rule) << c.what << ": " << v.reason;
  }
  // The replays the project ships are machine runs on purpose: they go on
  // no list among people.
  for (const char* name : {"standard.sqr", "daily.sqr"}) {
    const Verdict v = verifyReplay(checkedIn(name));
    EXPECT_TRUE(v.verified) << name;
    EXPECT_EQ(v.pace, "machine") << name;
  }
}

// The screen a replay's game showed when it read its start clock, the last
// reading before the first move: the board.
std::uint64_t boardShown(const Replay& r) {
  std::uint64_t last = 0;
  for (const Replay::Event& e : r.events) {
    if (e.kind == Replay::Event::clock) last = e.screen;
    else if (last != 0) return last;
  }
  return 0;
}

TEST(Verify, AStandardBoardHasANumberThatPlaysIt) {
  // The number the clock reading put into the seed names the board; played
  // by number at another time of day, it is the same board, and the replay
  // says so in its board line.
  const Verdict own = verifyReplay(formatReplay(honestOwn()));
  ASSERT_TRUE(own.standardBoard);
  const std::uint32_t seed = Random{}.state();  // the sequence's state before any draw
  Random clock;
  clock.setState(seed);
  for (const Replay::Event& e : honestOwn().events)
    if (e.kind == Replay::Event::clock) {
      clock.seed(e.reading);  // the first reading seeds the board
      break;
    }
  EXPECT_EQ(*own.standardBoard, static_cast<int>(clock.state() >> 8));
  EXPECT_EQ(seed & 0xFF, 0u);

  const Replay numbered = recordGame(std::nullopt, 17 * 3600 + 41.5, test::personPace(3), -1, own.standardBoard);
  const std::string text = formatReplay(numbered);
  EXPECT_NE(text.find("\nboard standard " + std::to_string(*own.standardBoard) + "\n"), std::string::npos);
  const Verdict v = verifyReplay(text);
  EXPECT_TRUE(v.verified) << v.rule << ": " << v.reason;
  EXPECT_EQ(v.standardBoard, own.standardBoard);
  EXPECT_NE(v.json().find(",\"standardBoard\":" + std::to_string(*own.standardBoard) + ","), std::string::npos);
  ASSERT_NE(boardShown(numbered), 0u);
  EXPECT_EQ(boardShown(numbered), boardShown(honestOwn()));

  // A number that is no board, and a board line's number played elsewhere.
  for (const char* bad : {"65536", "-1", "007", "x"}) {
    std::string t = text;
    t.replace(t.find("board standard ") + 15, std::to_string(*own.standardBoard).size(), bad);
    EXPECT_EQ(verifyReplay(t).rule, "format") << bad;
  }
  Replay other = numbered;
  other.standardBoard = (*own.standardBoard + 1) % 65536;
  EXPECT_EQ(verifyReplay(formatReplay(other)).rule, "plays-back");
  // A date's board and a custom world have no number.
  EXPECT_FALSE(verifyReplay(formatReplay(honestDaily())).standardBoard);
  EXPECT_EQ(verifyReplay(formatReplay(honestDaily())).json().find("standardBoard"), std::string::npos);
}

TEST(Verify, TheLimitsAreTheCallersToSet) {
  const std::string daily = formatReplay(honestDaily());
  struct Case {
    VerifyLimits limits;
    bool verified;
  };
  const VerifyLimits d = defaultVerifyLimits();
  const double span = parseReplay(daily).replay->events.back().offset;
  const Case cases[] = {
      {d, true},
      {{daily.size() - 1, d.maxGameSeconds, d.maxEvents}, false},
      {{daily.size(), d.maxGameSeconds, d.maxEvents}, true},
      {{d.maxBytes, span - 0.5, d.maxEvents}, false},
      {{d.maxBytes, span, d.maxEvents}, true},
      {{d.maxBytes, d.maxGameSeconds, honestDaily().events.size() - 1}, false},
      {{d.maxBytes, d.maxGameSeconds, honestDaily().events.size()}, true},
  };
  for (const Case& c : cases) {
    const Verdict v = verifyReplay(daily, c.limits);
    EXPECT_EQ(v.verified, c.verified) << c.limits.maxBytes << " " << c.limits.maxGameSeconds << " " << c.limits.maxEvents;
    if (!c.verified) {
      EXPECT_EQ(v.rule, "limits");
    }
  }
  // Only ranked games: a custom world is refused as soon as the menu key
  // chooses it, before its answers are played; a standard game is played.
  VerifyLimits ranked = d;
  ranked.rankedGamesOnly = true;
  EXPECT_EQ(verifyReplay(checkedIn("custom.sqr"), ranked).rule, "not-ranked");
  EXPECT_EQ(verifyReplay(checkedIn("custom.sqr")).rule, "no-finished-game");
  EXPECT_TRUE(verifyReplay(daily, ranked).verified);
  // A work budget too small for the run stops its playback; the same
  // budget stops it at the same step on every machine.
  VerifyLimits tight = d;
  tight.workBudget = 200;
  const Verdict stopped = verifyReplay(daily, tight);
  EXPECT_EQ(stopped.rule, "too-expensive") << stopped.reason;
  EXPECT_EQ(verifyReplay(daily, tight).json(), stopped.json());
  tight.workBudget = 20000;
  EXPECT_TRUE(verifyReplay(daily, tight).verified);
}

TEST(Verify, HeldKeysAndTheClockAcrossMidnightAreHonest) {
  // A key held down repeats at 30 a second, evenly; a game that starts just
  // before midnight reads a clock that wraps to 0.
  const Replay r = recordGame(CHRISTMAS, 86400 - 4, test::steadyPace(1 / 30.0));
  bool wrapped = false;
  for (const Replay::Event& e : r.events) wrapped = wrapped || (e.kind == Replay::Event::clock && e.reading < 100);
  EXPECT_TRUE(wrapped);
  const Verdict v = verifyReplay(formatReplay(r));
  EXPECT_TRUE(v.verified) << v.rule << ": " << v.reason;
}

TEST(Verify, TheJsonIsOneSafeLine) {
  Verdict v;
  v.rule = "format";
  v.reason = std::string("line 3: unknown entry 'a\"b\\c\x01\xe9\x7f'");
  EXPECT_EQ(v.json(),
            "{\"verified\":false,\"board\":\"own board\",\"time\":null,\"keys\":0,\"rule\":\"format\","
            "\"reason\":\"line 3: unknown entry 'a\\\"b\\\\c\\u0001\\u00e9\\u007f'\"}");
}

TEST(DailyBoard, EveryDateGivesItsOwnBoardThatCanBeFinished) {
  // Three years of dates: each board keeps every crystal in reach, and no
  // two dates share a board.
  std::set<std::uint64_t> boards;
  const std::int64_t first = daysSinceEpoch(CivilDate{2026, 1, 1});
  // 1095 days, up to 2028-12-30, since 2028 is a leap year. Each gets a new host, console and
  // state, so nothing carries over from the day before.
  for (std::int64_t day = first; day < first + 3 * 365; ++day) {
    HeadlessHost host;
    Console con(host);
    PlayState state;
    setUpBoard(con, dailySetup(dateOfDay(day)), state);
    ASSERT_FALSE(state.someCrystalOutOfReach) << isoDateText(dateOfDay(day));
    EXPECT_TRUE(boards.insert(screenHash(con.screen())).second) << isoDateText(dateOfDay(day));
  }
  // Whatever the clock says, the date's board is the same.
  std::uint64_t christmas = 0;
  for (const double clock : {0.0, 43200.5, 86399.0}) {
    HeadlessHost host(clock);
    Console con(host);
    PlayState state;
    setUpBoard(con, dailySetup(CHRISTMAS), state);
    // Zero stands for "not set yet": the first clock's board becomes the one the other two are
    // compared with.
    if (christmas == 0) christmas = screenHash(con.screen());
    EXPECT_EQ(screenHash(con.screen()), christmas) << clock;
    // substr counts from 0, so this is columns 61 to 79, the 19 characters of the caption.
    EXPECT_EQ(screenRow(con.screen(), 30).substr(60, 19), "Board of 2026-12-25");
  }
}

TEST(DailyBoard, TheDateMovesNothingTheStandardBoardDraws) {
  // The standard set-up started at the date's state, without the caption:
  // every cell the same but the caption's.
  GameSetup plain = STANDARD_SETUP;
  // With the same random start both set-ups draw the same numbers, which leaves the caption as the
  // only difference.
  plain.randomStart = dailyRandomStart(CHRISTMAS);
  HeadlessHost h1, h2;
  Console daily(h1), standard(h2);
  PlayState s1, s2;
  setUpBoard(daily, dailySetup(CHRISTMAS), s1);
  setUpBoard(standard, plain, s2);
  int differ = 0;
  for (int r = 1; r <= 30; ++r)
    for (int c = 1; c <= 80; ++c)
      if (!(daily.screen().graphicsCell(r, c) == standard.screen().graphicsCell(r, c))) {
        ++differ;
        EXPECT_TRUE(r == 30 && c >= 61 && c <= 79) << r << "," << c;
      }
  // Columns 61 to 79 make 19 cells, and each one has to differ, the blanks inside the caption
  // included.
  EXPECT_EQ(differ, 19);
  EXPECT_EQ(screenRow(daily.screen(), 30).substr(0, 16), "   Crystals:   0");
}

}  // namespace
}  // namespace sq
