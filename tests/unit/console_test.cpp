// The console's operations driven through the headless host.
#include "platform/console/console.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>

#include "platform/hosts/headless/headless_host.h"
#include "platform/hosts/headless/screen_capture.h"
#include "platform/console/clock.h"
#include "platform/console/program.h"

namespace sq {
namespace {

// host is declared before con because members are built in that order and con is constructed on
// it.
class ConsoleTest : public ::testing::Test {
 protected:
  HeadlessHost host;
  Console con{host};
  std::string row(int r) const { return screenRow(con.screen(), r); }
  // Runs the body as a whole program, so its end or failure comes back as an exit status instead
  // of an exception in the test.
  int run(const std::function<void()>& body) { return runProgram(con, body).exitStatus; }
};

TEST_F(ConsoleTest, WriteNumberTakesTheSignPositionAndATrailingBlank) {
  con.moveCursor(1, 15);
  con.writeNumber(20);
  // From column 15: a blank for the sign, the digits in 16 and 17, the trailing blank in 18, so
  // the cursor stands at 19.
  EXPECT_EQ(con.screen().column(), 19);
  EXPECT_EQ(row(1), std::string(15, ' ') + "20");
  con.moveCursor(2, 1);
  con.writeNumber(-5, END_LINE);
  EXPECT_EQ(row(2), "-5");
  EXPECT_EQ(con.screen().row(), 3);
}

TEST_F(ConsoleTest, TabTo) {
  struct Case {
    int from, column, row, columnAfter;
  } cases[] = {
      {1, 20, 1, 20}, {20, 20, 1, 20}, {25, 20, 2, 20}, {5, 0, 2, 1}, {5, -3, 2, 1}, {1, 81, 1, 1}, {1, 100, 1, 20},
  };
  // A column already passed is reached on the next row (25 to 20), one below 1 counts as 1, and
  // one beyond 80 wraps: 81 becomes 1 and 100 becomes 20, on the same row.
  for (const Case& c : cases) {
    con.clearScreen();
    con.moveCursor(1, c.from);
    con.tabTo(c.column);
    EXPECT_EQ(con.screen().row(), c.row) << c.from << " " << c.column;
    EXPECT_EQ(con.screen().column(), c.columnAfter) << c.from << " " << c.column;
  }
}

TEST_F(ConsoleTest, ReadPixel) {
  con.setScreenMode(GRAPHICS_640x480);
  con.setColours(9);
  con.moveCursor(30, 80);
  // The full block fills its whole cell with the foreground colour. Row 30, column 80 covers x
  // 632-639 and y 464-479, so the screen's last pixel must be lit.
  con.writeText("\xdb");
  EXPECT_EQ(con.readPixel(639, 479), 9);
  EXPECT_EQ(con.readPixel(-6, 10), -1);
  EXPECT_EQ(con.readPixel(640, 0), -1);
  EXPECT_EQ(con.readPixel(0, -1), -1);
  // 639.4 rounds to 639, the last column; 639.6 below rounds to 640, which is outside and gives
  // -1.
  EXPECT_EQ(con.readPixel(639.4f, 479.4f), 9);
  EXPECT_EQ(con.readPixel(639.6f, 100), -1);
  EXPECT_EQ(con.readPixel(0, 0), 0);
  // Coordinates are rounded to the nearest pixel, halves away from zero: at
  // the edges of a cell (x 8-15, y 16-31) rounding and cutting differ.
  con.moveCursor(2, 2);
  con.writeText("\xdb");
  struct Case {
    float x, y;
    int colour;
  } cases[] = {
      {7.6f, 20, 9}, {7.4f, 20, 0}, {15.4f, 20, 9}, {15.5f, 20, 0}, {10, 15.5f, 9}, {10, 15.4f, 0}, {10, 31.6f, 0},
  };
  // Cutting would turn 7.6 into 7, outside the block, and 15.5 into 15, inside it; rounding gives
  // 8 and 16, the opposite answers.
  for (const Case& c : cases) EXPECT_EQ(con.readPixel(c.x, c.y), c.colour) << c.x << ", " << c.y;
}

TEST_F(ConsoleTest, OutOfRangeCallsFailAndChangeNothing) {
  // Each call fails on the text screen. readPixel(0, 0) is among them although the same
  // coordinates are valid once the graphics screen is on.
  const std::function<void()> textCalls[] = {
      [&] { con.moveCursor(0, 1); },      [&] { con.moveCursor(26, 1); },     [&] { con.moveCursor(1, 81); },
      [&] { con.setColours(32); },        [&] { con.setColours(-1); },        [&] { con.setColours(7, 16); },
      [&] { Console::charText(256); },    [&] { Console::charText(-1); },     [&] { con.readPixel(0, 0); },
      [&] { con.playTone(36, 1); },       [&] { con.playTone(32768, 1); },    [&] { con.playTone(800, -1); },
      [&] { con.playTone(800, 65536); },  [&] { con.playMelody("MF cdeX"); },
      [&] { con.setScreenMode(static_cast<ScreenMode>(7)); },
  };
  con.moveCursor(3, 4);
  // A cursor and colours set on purpose, so that a failing call which moved or reset them would be
  // noticed.
  con.setColours(5, 1);
  for (const auto& call : textCalls) {
    try {
      call();
      ADD_FAILURE() << "no failure";
    } catch (const Failure& f) {
      EXPECT_EQ(f.message, "Illegal function call");
    }
    EXPECT_EQ(con.screen().row(), 3);
    EXPECT_EQ(con.screen().column(), 4);
    EXPECT_EQ(con.screen().foreground(), 5);
    EXPECT_EQ(con.screen().background(), 1);
    // The melody begins with valid notes and fails at the X, so silence here shows that no note
    // sounds before the whole text has been accepted.
    EXPECT_TRUE(con.sound().idle());
  }
  con.setScreenMode(GRAPHICS_640x480);
  EXPECT_THROW(con.moveCursor(31, 1), Failure);
  EXPECT_THROW(con.setColours(16), Failure);
  EXPECT_THROW(con.setColours(7, 0), Failure);  // no background on the graphics screen
  con.moveCursor(30, 1);                          // the status row is reachable
  // Changing the mode replaced the earlier colour 5 with 15, and the two refused setColours calls
  // left that alone.
  EXPECT_EQ(con.screen().foreground(), 15);
}

TEST_F(ConsoleTest, PollKeyReturnsAtOnceAndKeepsTheOrderTyped) {
  EXPECT_EQ(con.pollKey(), "");
  host.keyAt(0.5, "a");
  host.keyAt(0.5, extendedKey(scan::UP));
  std::string key;
  // Empty polls still let the host's time pass; without that the key due at 0.5 would never arrive
  // and the loop would not end.
  while ((key = con.pollKey()).empty()) {
  }
  EXPECT_EQ(key, "a");
  // An extended key is a zero byte and a scan code, H for Up. The length is given because a plain
  // literal would end at the zero byte.
  EXPECT_EQ(con.pollKey(), std::string("\0H", 2));
  EXPECT_NEAR(host.now(), 0.5, 1e-9);
}

TEST_F(ConsoleTest, ArrowsActAsDigitsOnlyWhenAskedAndOnlyForPollKey) {
  const std::string keys[] = {extendedKey(scan::UP), extendedKey(scan::LEFT), extendedKey(scan::RIGHT),
                              extendedKey(scan::DOWN), extendedKey(scan::HOME)};
  for (const std::string& k : keys) host.keyAt(0, k);
  con.arrowsAsDigits = true;
  std::string got;
  for (int i = 0; i < 5; ++i) got += con.pollKey();
  // Up, Left, Right and Down become 8, 4, 6 and 2; Home has no digit here and stays a zero byte
  // and G.
  EXPECT_EQ(got, std::string("8462\0G", 6));
  host.type("ab");
  host.keyAt(host.lastScriptedTime() + 0.1, extendedKey(scan::LEFT));
  host.type("X\r");
  // The flag is still on; if it reached readLine, Left would type a 4 and the reply would be
  // "ab4X".
  EXPECT_EQ(con.readLine("", QUESTION_MARK, KIND_TEXT), "aX");  // overwrite mode: Left then X replaces b
}

TEST_F(ConsoleTest, FullKeyBufferRingsTheBell) {
  for (int i = 0; i < 20; ++i) host.keyAt(0, "x");
  con.pollKey();
  // The buffer holds 15 keys, so of 20 arriving together 5 find no room, and each rings once.
  EXPECT_EQ(host.bells(), 5);
}

TEST_F(ConsoleTest, ReadLineTextWithPromptAndQuestionMark) {
  host.type("Ruby\r");
  EXPECT_EQ(con.readLine("Name", QUESTION_MARK, KIND_TEXT), "Ruby");
  EXPECT_EQ(row(1), "Name? Ruby");
  EXPECT_EQ(con.screen().row(), 2);
  EXPECT_EQ(con.screen().column(), 1);
}

TEST_F(ConsoleTest, UnusableRepliesAreAskedForAgain) {
  con.writeText("How many?", END_LINE);
  host.type("abc\r");
  host.type("1E400\r");
  host.type("  4 2  \r");
  // Blanks inside a number are skipped, so "4 2" reads as 42. The two refused replies before it
  // keep readLine asking and are not returned.
  EXPECT_EQ(con.readLine("", QUESTION_MARK, KIND_NUMBER), 42.0f);
  const std::vector<std::string> expected = {
      "How many?", "? abc", "", "Redo from start", "? 1E400", "", "Overflow", "Redo from start", "?   4 2", ""};
  for (std::size_t i = 0; i < expected.size(); ++i) EXPECT_EQ(row(static_cast<int>(i) + 1), expected[i]) << i;
}

TEST_F(ConsoleTest, CommaNeedsQuotesAndEmptyReplies) {
  host.type("a,b\r");
  host.type("\"a,b\"\r");
  EXPECT_EQ(con.readLine("", QUESTION_MARK, KIND_TEXT), "a,b");
  // Without quotes the comma splits the reply in two where one item is wanted. An empty reply, by
  // contrast, is accepted: 0 as a number, "" as text.
  EXPECT_EQ(row(3), "Redo from start");
  host.type("\r");
  EXPECT_EQ(con.readLine("", QUESTION_MARK, KIND_NUMBER), 0.0f);
  host.type("\r");
  EXPECT_EQ(con.readLine("", QUESTION_MARK, KIND_TEXT), "");
}

TEST_F(ConsoleTest, KeysTypedEarlierStandAtTheStartOfTheLine) {
  host.keyAt(0.1, "7");
  con.pause(0.5);  // a key typed while the program is busy waits in the buffer
  host.type("\r", 1);
  EXPECT_EQ(con.readLine("", QUESTION_MARK, KIND_NUMBER), 7.0f);
  EXPECT_EQ(row(1), "? 7");
}

TEST_F(ConsoleTest, LongLinesWrapAndEnterEndsBelowTheCursor) {
  con.moveCursor(24, 1);
  host.type(std::string(100, 'x') + "\r");
  EXPECT_EQ(con.readLine("", QUESTION_MARK, KIND_TEXT), std::string(100, 'x'));
  // The reply ran onto a new row, which scrolled the area up one row, and
  // Enter on the bottom row scrolled it once more.
  EXPECT_EQ(row(22), "? " + std::string(78, 'x'));
  EXPECT_EQ(row(23), std::string(22, 'x'));
  EXPECT_EQ(row(24), "");
  EXPECT_EQ(con.screen().row(), 24);
}

TEST_F(ConsoleTest, BreakWhileTypingEndsTheProgramAfterOneKey) {
  struct Case {
    bool ctrlC;
  } cases[] = {{true}, {false}};
  for (const Case& c : cases) {
    HeadlessHost h;
    Console k(h);
    h.type("abc");
    // The break comes once as a typed Ctrl+C character and once as the host's own signal; both
    // must end the same way.
    if (c.ctrlC) h.type("\x03");
    else h.breakAt(h.lastScriptedTime() + 0.1);
    // This key answers the closing prompt. An empty script at the end shows that it was taken.
    h.type("z", 1.0);
    const int code = runProgram(k, [&] { k.readLine("", QUESTION_MARK, KIND_TEXT); }).exitStatus;
    EXPECT_EQ(code, 0);
    EXPECT_EQ(screenRow(k.screen(), 1), "? abc*Break*");
    EXPECT_EQ(screenRow(k.screen(), 2), "Hit any key to return to system");
    EXPECT_EQ(h.scriptLeft(), 0u);
  }
}

TEST_F(ConsoleTest, TheJinglePlaysForTwoAndAHalfSecondsAndKeysWait) {
  host.keyAt(1.0, "P");
  con.playMelody("MF cdegc");
  // Five notes of half a second each; MF makes playMelody return only when the last has ended.
  EXPECT_NEAR(host.now(), 2.5, 1e-9);
  // Each note is queued as two entries, the tone and the short rest after it, so entry 8 is the
  // fifth note, starting at 4 x 0.5 = 2.0.
  ASSERT_EQ(host.sounds().size(), 10u);
  EXPECT_EQ(host.sounds()[0].frequency, 1047);
  EXPECT_NEAR(host.sounds()[8].start, 2.0, 1e-9);
  EXPECT_EQ(con.pollKey(), "P");
}

TEST_F(ConsoleTest, PlayToneWaitsOnlyForTheToneBeforeIt) {
  con.playTone(800, 1);
  EXPECT_EQ(host.now(), 0);  // returns at once
  con.playTone(800, 1);
  // A duration of 1 is one clock tick, 1/18.2 of a second.
  EXPECT_NEAR(host.now(), 1 / 18.2, 1e-9);  // waited for the first to end
  // A duration of 0 silences the tone still sounding instead of waiting for it.
  con.playTone(800, 0);
  EXPECT_TRUE(con.sound().idle());
}

TEST(ConsoleSound, TheQueueHoldsItsCapacityAndTheNextToneWaitsForRoom) {
  // Background music, legato: one tone a note, half a second each. Up to the
  // queue's capacity every note goes in at once; each note beyond it waits
  // for the tone at the front to end.
  struct Case {
    std::size_t notes;
    double returnsAt;
  } cases[] = {{SoundQueue::CAPACITY - 1, 0}, {SoundQueue::CAPACITY, 0}, {SoundQueue::CAPACITY + 1, 0.5},
               {SoundQueue::CAPACITY + 2, 1.0}};
  for (const Case& c : cases) {
    HeadlessHost h;
    Console k(h);
    // T120 with L4 gives 60 / 120 = 0.5 seconds a note, ML leaves no rest to take up a second
    // entry, and MB lets the call return while notes are still queued.
    k.playMelody("MB ML T120 L4 " + std::string(c.notes, 'c'));
    EXPECT_NEAR(h.now(), c.returnsAt, 1e-9) << c.notes;
    EXPECT_LE(h.now(), c.returnsAt + 1e-9) << c.notes;
    EXPECT_NEAR(k.sound().remainingSeconds(), 0.5 * static_cast<double>(c.notes) - c.returnsAt, 1e-9) << c.notes;
    // After a wait the last note takes the place just freed, so the queue is full again on return.
    EXPECT_EQ(k.sound().full(), c.notes >= SoundQueue::CAPACITY) << c.notes;
  }
}

TEST_F(ConsoleTest, ClockSecondsAfterMidnight) {
  HeadlessHost h(86399.5);
  Console k(h);
  EXPECT_EQ(k.clockSeconds(), 86399.5f);
  k.pause(0.6);
  // 86399.5 + 0.6 passes 86400 by 0.1, so the clock starts again near 0.
  EXPECT_LT(k.clockSeconds(), 0.2f);
}

// The real hosts' time of day runs on from its first reading by the steady
// clock alone, in whole ticks, and wraps at midnight.
TEST(SystemClock, AdvancesByTheSteadyClockAndWrapsAtMidnight) {
  const double tick = 1 / TICKS_PER_SECOND;
  struct Case { double startOfDay, startSteady, steadyNow, expected; } cases[] = {
      {3600, 1000, 1000, std::floor(3600 / tick) * tick},
      {3600, 1000, 1003, std::floor(3603 / tick) * tick},
      {86399, 5, 7, std::floor(1 / tick) * tick},        // past midnight: from 0 again
      {100, 50, 40, std::floor(100 / tick) * tick},       // never earlier than the start
  };
  for (const Case& c : cases)
    EXPECT_DOUBLE_EQ(timeOfDayAdvanced(c.startOfDay, c.startSteady, c.steadyNow), c.expected) << c.startOfDay;
}

TEST_F(ConsoleTest, EndProgramBringsBackTheTextScreen) {
  con.writeText("last words");
  EXPECT_EQ(run([&] { con.endProgram(); }), 0);
  EXPECT_EQ(row(1), "last words");  // the text screen is left as it was

  con.setScreenMode(GRAPHICS_640x480);
  con.writeText("board");
  EXPECT_EQ(run([&] { con.endProgram(); }), 0);
  EXPECT_EQ(con.screen().mode(), TEXT_80x25);
  // The board's text does not carry over: leaving graphics brings back an empty text screen.
  EXPECT_EQ(row(1), "");
}

TEST_F(ConsoleTest, FatalFailureReportWaitsForOneFreshKeyAndFails) {
  host.keyAt(0, "early");  // typed before the report: does not count
  host.keyAt(1, "k");
  con.writeText("busy");
  EXPECT_EQ(run([&] { con.moveCursor(99, 1); }), 1);
  EXPECT_EQ(row(1), "busy");
  // The report starts on a new row, so the text already on the screen stays readable.
  EXPECT_EQ(row(2), "Illegal function call in moveCursor");
  EXPECT_EQ(row(4), "Hit any key to return to system");
  EXPECT_NEAR(host.now(), 1, 1e-9);
}

// A host whose time of day is stopped, or set back or forward once the
// program runs, while its steady clock goes on; a wait that never ends is
// stopped after a minute.
class SetClockHost : public HeadlessHost {
 public:
  SetClockHost(bool stopped, double jump) : stopped_(stopped), jump_(jump) {}
  double timeOfDay() override {
    if (stopped_) return 43200;
    // The jump begins once steady time has moved, so a reading taken at the very start is still
    // unshifted and the program sees the clock change under it.
    return HeadlessHost::timeOfDay() + (now() > 0 ? jump_ : 0);
  }
  void idle(double seconds) override {
    if (now() > 60) throw HostStop{"the wait never ended"};
    HeadlessHost::idle(seconds);
  }

 private:
  bool stopped_;
  double jump_;
};

TEST(ConsoleClock, TheReportsPauseIsTimedWithTheSteadyClock) {
  struct Case {
    const char* what;
    bool stopped;
    double jump;
  } cases[] = {{"stopped", true, 0}, {"set back an hour", false, -3600}, {"set forward an hour", false, 3600}};
  for (const Case& c : cases) {
    SetClockHost h(c.stopped, c.jump);
    Console k(h);
    h.keyAt(0.2, "early");  // inside the pause: does not count
    h.keyAt(1, "k");
    const RunOutcome outcome = runProgram(k, [&] { k.moveCursor(99, 1); });
    // A pause timed with the stopped or set-back clock would run on until idle() throws, and the
    // reason would then appear here.
    EXPECT_EQ(outcome.stopReason, "") << c.what;
    EXPECT_EQ(outcome.exitStatus, 1) << c.what;
    // With the clock set forward, a pause timed by it would end too soon and take the key at 0.2;
    // ending at 1 rules that out.
    EXPECT_NEAR(h.now(), 1, 1e-9) << c.what;
  }
}

TEST_F(ConsoleTest, QuittingAtTheFatalFailureReportStillFails) {
  host.quitAt(1);
  // A quit normally ends with 0, but during the report the failure's 1 must survive it.
  EXPECT_EQ(run([&] { con.moveCursor(99, 1); }), 1);
  EXPECT_EQ(con.screen().mode(), TEXT_80x25);
}

TEST_F(ConsoleTest, FatalFailureReportDoesNotWaitWhenRedirected) {
  host.setInteractive(false);
  EXPECT_EQ(run([&] { fail("Disk full", "saveBestTimes"); }), 1);
  EXPECT_EQ(row(2), "Disk full in saveBestTimes");
  EXPECT_EQ(row(4), "");
  // With nobody to press a key there is no prompt and no pause, so no time has passed.
  EXPECT_EQ(host.now(), 0);
}

TEST_F(ConsoleTest, QuitEndsTheProgramAsEndProgramDoes) {
  host.quitAt(3);
  con.setScreenMode(GRAPHICS_640x480);
  EXPECT_EQ(run([&] {
              // The loop has no exit of its own: the quit has to break out of pollKey.
              for (;;) con.pollKey();
            }),
            0);
  EXPECT_EQ(con.screen().mode(), TEXT_80x25);
}

TEST_F(ConsoleTest, HeadlessRunStopsWhenTheScriptRunsOut) {
  host.setIdleLimit(2);
  const RunOutcome outcome = runProgram(con, [&] { con.readLine("", QUESTION_MARK, KIND_TEXT); });
  EXPECT_TRUE(outcome.stopped());
  // -1 tells a run the host stopped from one that ended (0) or failed (1).
  EXPECT_EQ(outcome.exitStatus, -1);
}

}  // namespace
}  // namespace sq
