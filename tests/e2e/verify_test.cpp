// The verifier: honest runs are accepted, and each forged replay is refused
// for the rule it breaks.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <set>
#include <functional>
#include <sstream>

#include "app/program_flow.h"
#include "e2e_support.h"
#include "game/board.h"
#include "game/daily_board.h"
#include "platform/files/posix_file_store.h"
#include "platform/hosts/headless/screen_capture.h"
#include "replay/replay_seam.h"
#include "scores/best_times.h"
#include "verify/verifier.h"

namespace sq {
namespace {

const CivilDate CHRISTMAS{2026, 12, 25};

// A standard game from the title, on the date's board (or, without a date,
// on the board the clock at `timeOfDay` gives), recorded through the seam:
// the route finder steps every `gap` seconds and Enter answers every prompt.
// A `quitAt` from 0 on closes the game at that moment.
Replay recordGame(std::optional<CivilDate> date, double timeOfDay, double gap = 0.15, double quitAt = -1) {
  test::enterScratchDirectory();
  HeadlessHost host(timeOfDay);
  PosixFileStore files;
  ReplaySeam seam(host, files, ReplaySeam::Recording{[&host] { return host.now(); }});
  Console con(seam);
  test::RouteFinder finder(con, gap);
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
  const RunReport report = seam.run(con, [&board](Console& c, FileStore& f) { runGame(c, f, board); });
  EXPECT_TRUE(report.recording) << report.outcome.stopReason;
  if (!report.recording) return {};
  Replay r = *report.recording;
  if (date) r.dailyDate = isoDateText(*date);
  return r;
}

std::string fileText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

std::string checkedIn(const std::string& name) { return fileText(std::string(SQ_REPLAYS) + "/" + name); }

const Replay& honestDaily() {
  static const Replay r = recordGame(CHRISTMAS, 14 * 3600 + 5.5);
  return r;
}
// The player set the clock to get this board.
const Replay& honestOwn() {
  static const Replay r = recordGame(std::nullopt, 9 * 3600 + 2.25);
  return r;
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
  for (const Case& c : {cases[0], cases[1], cases[2], cases[3], withArrows}) {
    const Verdict v = verifyReplay(c.text);
    EXPECT_TRUE(v.verified) << c.what << ": " << v.rule << ": " << v.reason;
    EXPECT_EQ(v.dailyDate.value_or("own board"), c.board) << c.what;
    ASSERT_TRUE(v.timeSeconds) << c.what;
    EXPECT_GT(v.keys, 20u) << c.what;
  }
  const Verdict daily = verifyReplay(formatReplay(honestDaily()));
  EXPECT_EQ(daily.json(), "{\"verified\":true,\"board\":\"2026-12-25\",\"time\":" +
                              std::to_string(*daily.timeSeconds) + ",\"keys\":" + std::to_string(daily.keys) +
                              ",\"pace\":\"" + daily.pace + "\",\"paceRule\":\"" + daily.paceRule + "\"}");
  EXPECT_EQ(daily.timeSeconds, static_cast<int>(*honestDaily().elapsedSeconds));
}

TEST(Verify, AnOwnBoardIsJudgedToTheGamesEndWhateverTheTableThenShowed) {
  // Recorded with a full table of better times: no name was asked, and the
  // list showed them. The verifier has no SCORES.DAT, and need not.
  test::enterScratchDirectory();
  {
    std::ofstream scores("SCORES.DAT", std::ios::binary);
    for (int i = 1; i <= 10; ++i) scores << " " << i << " \r\n";
  }
  const Replay r = recordGame(std::nullopt, 9 * 3600 + 2.25);
  std::remove("SCORES.DAT");
  const Verdict v = verifyReplay(formatReplay(r));
  EXPECT_TRUE(v.verified) << v.rule << ": " << v.reason;
}

// The n-th key of a replay (0 the first) that follows another key with no
// clock reading between them.
std::size_t keyAfterKey(const Replay& r, std::size_t n) {
  std::size_t seen = 0;
  for (std::size_t i = 1; i < r.events.size(); ++i)
    if (r.events[i].kind == Replay::Event::keyPress && r.events[i - 1].kind == Replay::Event::keyPress && seen++ == n)
      return i;
  return 0;
}

TEST(Verify, EachForgeryIsRefusedForItsOwnRule) {
  using Edit = std::function<void(Replay&)>;
  const Replay givenUp = recordGame(CHRISTMAS, 14 * 3600 + 5.5, 0.15, 10);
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
       "clock-timeline"},
      {"key moments compressed 2x", honestDaily(),
       [](Replay& r) {
         for (Replay::Event& e : r.events) e.offset /= 2;
       },
       "clock-timeline"},
      {"a daily replay on another date's board", honestDaily(), [](Replay& r) { r.dailyDate = "2026-12-26"; },
       "daily-board"},
      {"a board from a chosen clock reading presented as daily", honestOwn(),
       [](Replay& r) { r.dailyDate = "2026-12-25"; }, "daily-board"},
      {"keys 1 ms apart", honestDaily(),
       [](Replay& r) {
         const std::size_t i = keyAfterKey(r, 10);
         r.events[i].offset = r.events[i - 1].offset + 0.001;
       },
       "key-spacing"},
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
}

TEST(Verify, HeldKeysAndTheClockAcrossMidnightAreHonest) {
  // A key held down repeats at 30 a second, evenly; a game that starts just
  // before midnight reads a clock that wraps to 0.
  const Replay r = recordGame(CHRISTMAS, 86400 - 4, 1 / 30.0);
  bool wrapped = false;
  for (const Replay::Event& e : r.events) wrapped = wrapped || (e.kind == Replay::Event::clock && e.reading < 100);
  EXPECT_TRUE(wrapped);
  const Verdict v = verifyReplay(formatReplay(r));
  EXPECT_TRUE(v.verified) << v.rule << ": " << v.reason;
}

TEST(Verify, TheJsonIsOneSafeLine) {
  Verdict v;
  v.rule = "format";
  v.reason = std::string("line 3: unknown entry 'a\"b\\c\x01\xe9'");
  EXPECT_EQ(v.json(),
            "{\"verified\":false,\"board\":\"own board\",\"time\":null,\"keys\":0,\"rule\":\"format\","
            "\"reason\":\"line 3: unknown entry 'a\\\"b\\\\c\\u0001\\u00e9'\"}");
}

TEST(DailyBoard, EveryDateGivesItsOwnBoardThatCanBeFinished) {
  // Three years of dates: each board keeps every crystal in reach, and no
  // two dates share a board.
  std::set<std::uint64_t> boards;
  const std::int64_t first = daysSinceEpoch(CivilDate{2026, 1, 1});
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
    if (christmas == 0) christmas = screenHash(con.screen());
    EXPECT_EQ(screenHash(con.screen()), christmas) << clock;
    EXPECT_EQ(screenRow(con.screen(), 30).substr(60, 19), "Board of 2026-12-25");
  }
}

TEST(DailyBoard, TheDateMovesNothingTheStandardBoardDraws) {
  // The standard set-up started at the date's state, without the caption:
  // every cell the same but the caption's.
  GameSetup plain = STANDARD_SETUP;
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
  EXPECT_EQ(differ, 19);
  EXPECT_EQ(screenRow(daily.screen(), 30).substr(0, 16), "   Crystals:   0");
}

}  // namespace
}  // namespace sq
