// The custom world: its questions with their limits, its game and its score.
#include <gtest/gtest.h>

#include "custom/custom_world.h"
#include "e2e_support.h"
#include "game/board.h"
#include "platform/hosts/headless/screen_capture.h"
#include "platform/console/program.h"

namespace sq {
namespace {

class CustomWorld : public ::testing::Test {
 protected:
  HeadlessHost host;
  Console con{host};
  std::string row(int r) const { return screenRow(con.screen(), r); }
  // Types each reply followed by Enter, a little apart.
  void answer(std::initializer_list<const char*> replies) {
    for (const char* r : replies) host.type(std::string(r) + "\r", 0.2);
  }
};

TEST_F(CustomWorld, QuestionsAcceptedAtTheFirstTry) {
  answer({"12", "9", "  Rubies  "});
  const CustomWorldAnswers a = askCustomWorld(con);
  EXPECT_EQ(a.walls, 12);
  EXPECT_EQ(a.crystals, 9);
  EXPECT_EQ(a.crystalName, "Rubies");
  const std::vector<std::string> expected = {
      "How many walls will there be?",  "? 12", "How many crystals will there be?", "? 9",
      "What will the crystals be called?", "?   Rubies", ""};
  for (std::size_t i = 0; i < expected.size(); ++i) EXPECT_EQ(row(int(i) + 1), expected[i]) << i;
  EXPECT_EQ(colourRow(con.screen(), 1), std::string(29, '7'));
}

TEST(CustomWorldLimits, EachCountIsTestedOnTheSingleValue) {
  // A refused wall count clears the screen and asks again from row 1; a
  // refused crystal count writes its refusal below and asks again there.
  enum Question { walls, crystals };
  struct Case {
    Question question;
    const char* reply;
    bool accepted;
    float value;
  } cases[] = {
      {walls, "999", true, 999},      {walls, "1000", false, 0},      {walls, "999.5", true, 999.5f},
      {walls, "999.99997", false, 0}, {walls, "0", true, 0},          {walls, "-40", true, -40},
      {walls, "", true, 0},           {walls, "1E3", false, 0},       {walls, "2.5", true, 2.5f},
      {crystals, "100", true, 100},   {crystals, "101", false, 0},    {crystals, "100.5", false, 0},
      {crystals, "100.000001", true, 100}, {crystals, "0", true, 0}, {crystals, "-3", true, -3},
      {crystals, "", true, 0},
  };
  for (const Case& c : cases) {
    const bool wall = c.question == walls;
    const std::string what = std::string(wall ? "walls " : "crystals ") + c.reply;
    HeadlessHost h;
    Console k(h);
    h.type(std::string(wall ? "" : "10\r") + c.reply + "\r");
    // After a refusal: the walls' pause and a count, or the crystals' line below and a count.
    if (!c.accepted) h.type(wall ? "\r7\r" : "ok\r50\r", 0.2);
    h.type(wall ? "5\rGems\r" : "Gems\r", 0.2);
    const CustomWorldAnswers a = askCustomWorld(k);
    EXPECT_EQ(wall ? a.walls : a.crystals, c.accepted ? c.value : (wall ? 7 : 50)) << what;

    std::string reply = std::string("? ") + c.reply;
    reply.erase(reply.find_last_not_of(' ') + 1);
    std::vector<std::string> rows;
    if (wall) rows = {"How many walls will there be?", c.accepted ? reply : "? 7"};
    else if (c.accepted) rows = {"How many walls will there be?", "? 10", "How many crystals will there be?", reply};
    else
      rows = {"How many walls will there be?",
              "? 10",
              "How many crystals will there be?",
              reply,
              "That won't work: too many crystals.",
              "? ok",
              "How many crystals will there be?",
              "? 50",
              "What will the crystals be called?"};
    for (std::size_t i = 0; i < rows.size(); ++i)
      EXPECT_EQ(screenRow(k.screen(), int(i) + 1), rows[i]) << what << " row " << i + 1;
  }
}

TEST_F(CustomWorld, LineInputRefusalsStayInsideReadLine) {
  answer({"lots", "20", "5", "red, green", "\"red, green\""});
  const CustomWorldAnswers a = askCustomWorld(con);
  EXPECT_EQ(a.walls, 20);
  EXPECT_EQ(a.crystalName, "red, green");
  const std::vector<std::string> expected = {
      "How many walls will there be?", "? lots", "", "Redo from start", "? 20", "How many crystals will there be?",
      "? 5", "What will the crystals be called?", "? red, green", "", "Redo from start", "? \"red, green\""};
  for (std::size_t i = 0; i < expected.size(); ++i) EXPECT_EQ(row(int(i) + 1), expected[i]) << i;
}

TEST(CustomScore, Table) {
  struct Case {
    float walls, crystals, seconds, score;
  } cases[] = {
      {500, 8, 5, 503}, {50, 60, 10, 100}, {50, 59, 10, 99}, {0, 100, 120, 0}, {999, 7, 0, 0}, {999, 1, 0, 0},
      {10.5f, 8, 3, 15.5f}, {-50, 20, 0, 0}, {0, 0, 0, 0}, {999.5f, 100, 86399, 0},
      // Formed in double and rounded once; single steps would give 8.2999267578125.
      {999.99994f, 8.3f, 1000, 8.29993916f},
  };
  for (const Case& c : cases)
    EXPECT_EQ(customScore({c.walls, c.crystals, ""}, c.seconds), c.score) << c.walls << " " << c.crystals << " " << c.seconds;
}

TEST(CustomResult, TheScreenAfterTheGame) {
  struct Case {
    float walls, crystals, seconds;
    std::vector<std::string> rows;
  } cases[] = {
      {500, 8, 5, {"It took you  5  seconds to finish.", "Your score is 503", "THAT'S A GOOD SCORE!", "?"}},
      {50, 59, 10, {"It took you  10  seconds to finish.", "Your score is 99", "?"}},
      {50, 60, 10, {"It took you  10  seconds to finish.", "Your score is 100", "THAT'S A GOOD SCORE!", "?"}},
      {50.5f, 59, 10, {"It took you  10  seconds to finish.", "Your score is 99.5", "?"}},
      {10.5f, 8, 3, {"It took you  3  seconds to finish.", "Your score is 15.5", "?"}},
  };
  for (const Case& c : cases) {
    HeadlessHost h;
    Console k(h);
    k.setScreenMode(GRAPHICS_640x480);
    PlayState s;
    s.startClock = 100;
    s.endClock = 100 + c.seconds + 0.9f;
    h.type("\r", 1);
    const RunOutcome end = runProgram(k, [&] { finishCustomWorld(k, {c.walls, c.crystals, "x"}, s); });
    EXPECT_EQ(end.exitStatus, 0);
    EXPECT_EQ(end.gameSeconds, c.seconds);
    // endProgram keeps the text screen as it was.
    EXPECT_EQ(k.screen().mode(), TEXT_80x25);
    for (std::size_t i = 0; i < c.rows.size(); ++i) EXPECT_EQ(screenRow(k.screen(), int(i) + 1), c.rows[i]) << i;
    EXPECT_EQ(k.screen().textCell(1, 1).fg, 11);
  }
}

TEST_F(CustomWorld, NoCrystalsEndsAtOnceWithScoreZero) {
  host.keyAt(0, " ");
  host.keyAt(3, "M");
  answer({"50", "0", "Nothing"});
  host.type("8", 0.01);  // polled by the first pass and discarded
  host.type("\r", 0.5);
  host.setIdleLimit(2);
  const test::RunResult r = test::runWholeProgram(con);
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(row(1), "It took you  0  seconds to finish.");
  EXPECT_EQ(row(2), "Your score is 0");
}

TEST_F(CustomWorld, ALongNameScrollsTheBoard) {
  const std::string name(75, 'N');  // more than 71 characters: the start text wraps
  PlayState s;
  con.setScreenMode(GRAPHICS_640x480);
  const GameSetup g = customSetup({0, 1, name});
  setUpBoard(con, g, s);
  EXPECT_EQ(row(30), name.substr(0, 75));
  EXPECT_EQ(row(29), ":       0");
  // Each pick-up writes the status again, wrapping and scrolling once more.
  con.setColours(CRYSTAL_COLOUR);
  con.moveCursor(10, 5);
  con.writeText(Console::charText(CRYSTAL_GLYPH));
  PlayState p;
  p.personRow = 11;
  p.personColumn = 5;
  host.keyAt(0.1, "8");
  GameSetup two = g;
  two.crystalCount = 2;
  con.setColours(CRYSTAL_COLOUR);
  con.moveCursor(1, 70);
  con.writeText(Console::charText(CRYSTAL_GLYPH));  // keeps the loop going
  host.setIdleLimit(0.5);
  EXPECT_THROW(runPlayLoop(con, two, p), HostStop);
  EXPECT_EQ(p.crystalsTaken, 1);
  EXPECT_EQ(row(29), ":       1");
  EXPECT_EQ(row(28), ":       0");  // the board moved up one row
  EXPECT_EQ(con.screen().graphicsCell(9, 5).code, CRYSTAL_GLYPH);  // ... the taken crystal with it
}

TEST_F(CustomWorld, AScrollThatBoxesThePersonInEndsTheGame) {
  // The person on row 1 takes a crystal to its right; the long name's
  // status scrolls the board up one row, and the walls below and beside
  // the new cell close around it, with a crystal left out of reach. The
  // game ends there, as on a board kept with crystals out of reach.
  const GameSetup g = customSetup({0, 2, std::string(75, 'N')});
  con.setScreenMode(GRAPHICS_640x480);
  auto put = [&](int row, int column, int glyph, int colour) {
    con.setColours(colour);
    con.moveCursor(row, column);
    con.writeText(Console::charText(glyph));
  };
  put(1, 11, CRYSTAL_GLYPH, CRYSTAL_COLOUR);
  put(20, 40, CRYSTAL_GLYPH, CRYSTAL_COLOUR);
  // Below, left and right of (1, 11) once the board has moved up a row.
  for (const auto& [r, c] : {std::pair{3, 11}, {2, 10}, {2, 12}}) put(r, c, WALL_GLYPH, WALL_COLOUR);
  PlayState p;
  p.personRow = 1;
  p.personColumn = 10;
  host.keyAt(0.1, "6");
  host.setIdleLimit(0.5);
  EXPECT_NO_THROW(runPlayLoop(con, g, p));
  EXPECT_EQ(p.crystalsTaken, 1);
  EXPECT_EQ(con.screen().graphicsCell(19, 40).code, CRYSTAL_GLYPH);  // the one left, moved up
  EXPECT_EQ(con.screen().graphicsCell(1, 11).code, ' ');
}

TEST_F(CustomWorld, PlayedFromTheMenuToTheScore) {
  host.keyAt(0, " ");
  host.keyAt(3, "m");
  answer({"30", "8", "Stars"});
  test::RouteFinder finder(con);
  bool answered = false;
  host.whenIdle = [&](HeadlessHost& h) {
    if (h.scriptLeft() > 0) return;
    if (con.screen().mode() == GRAPHICS_640x480) finder.look(h);
    else if (!answered && screenRow(con.screen(), 2).rfind("Your score is", 0) == 0) {
      answered = true;
      h.type("\r");
    }
  };
  host.setIdleLimit(5);
  const test::RunResult r = test::runWholeProgram(con);
  ASSERT_FALSE(finder.gaveUp());
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(row(1).rfind("It took you  ", 0), 0u);
  EXPECT_EQ(row(1).back(), '.');
  EXPECT_EQ(row(2).rfind("Your score is ", 0), 0u);
}

}  // namespace
}  // namespace sq
