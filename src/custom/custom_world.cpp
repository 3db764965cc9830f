#include "custom/custom_world.h"

#include "game/board.h"
#include "platform/console/program.h"

namespace sq {

namespace {
constexpr float WALL_LIMIT = 1000;    // refused from here on
constexpr float CRYSTAL_LIMIT = 100;  // refused above it
constexpr float PRAISE_FROM = 100;
constexpr float FEWEST_SCORING_CRYSTALS = 8;

void pauseForReply(Console& con) { con.readLine("", true, KIND_TEXT); }
}  // namespace

CustomWorldAnswers askCustomWorld(Console& con) {
  CustomWorldAnswers a;
  // A refused wall count starts again on a cleared screen.
  for (;;) {
    con.clearScreen();
    con.setColours(7, 0);
    con.writeText("How many walls will there be?", true);
    a.walls = con.readLine("", true, KIND_NUMBER);
    if (a.walls < WALL_LIMIT) break;
    con.writeText("That won't work: too many walls.", true);
    pauseForReply(con);
  }
  // A refused crystal count asks again below, the walls answer still standing.
  for (;;) {
    con.writeText("How many crystals will there be?", true);
    a.crystals = con.readLine("", true, KIND_NUMBER);
    if (a.crystals <= CRYSTAL_LIMIT) break;
    con.writeText("That won't work: too many crystals.", true);
    pauseForReply(con);
  }
  con.writeText("What will the crystals be called?", true);
  a.crystalName = con.readLine("", true, KIND_TEXT);
  return a;
}

GameSetup customSetup(const CustomWorldAnswers& a) {
  return GameSetup{a.walls, a.crystals, 77, 27, a.crystalName, ":       0", ":      "};
}

float customScore(const CustomWorldAnswers& a, float elapsedSeconds) {
  float score = static_cast<float>(-static_cast<double>(elapsedSeconds) + a.crystals + a.walls);
  if (a.crystals < FEWEST_SCORING_CRYSTALS) score = 0;
  if (score < 0) score = 0;
  return score;
}

void playCustomWorld(Console& con) {
  const CustomWorldAnswers answers = askCustomWorld(con);
  const GameSetup setup = customSetup(answers);
  PlayState state;
  setUpBoard(con, setup, state);
  runPlayLoop(con, setup, state);
  finishCustomWorld(con, answers, state);
}

void finishCustomWorld(Console& con, const CustomWorldAnswers& answers, const PlayState& state) {
  con.setScreenMode(TEXT_80x25);
  con.clearScreen();
  con.setColours(RESULT_COLOUR);
  const float elapsedSeconds = writeTimeTaken(con, state, ".");
  finishWithGameTime(con, elapsedSeconds, [&] {
    const float score = customScore(answers, elapsedSeconds);
    con.writeText("Your score is");
    con.writeNumber(score, true);
    if (score >= PRAISE_FROM) con.writeText("THAT'S A GOOD SCORE!", true);
    pauseForReply(con);
  });
}

}  // namespace sq
