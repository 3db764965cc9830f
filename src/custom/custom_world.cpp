/*
 * Runs a custom world from its questions to its score. The answers serve twice: customSetup turns
 * them into the board that the shared set-up and play loop use, and customScore needs them again
 * after the game. PlayState links the stages, with setUpBoard resetting it and reading the start
 * clock, runPlayLoop adding the end clock, and finishCustomWorld working out the time from both,
 * so the calls must keep that order.
 */
#include "custom/custom_world.h"

#include "game/board.h"
#include "platform/console/program.h"

namespace sq {

namespace {
constexpr float WALL_LIMIT = 1000;    // refused from here on
constexpr float CRYSTAL_LIMIT = 100;  // refused above it
constexpr float PRAISE_FROM = 100;
constexpr float FEWEST_SCORING_CRYSTALS = 8;

void pauseForReply(Console& con) { con.readLine("", QUESTION_MARK, KIND_TEXT); }
}  // namespace

CustomWorldAnswers askCustomWorld(Console& con) {
  CustomWorldAnswers a;
  // A refused wall count starts again on a cleared screen.
  for (;;) {
    con.clearScreen();
    con.setColours(TEXT_COLOUR, BLACK);
    con.writeText("How many walls will there be?", END_LINE);
    a.walls = con.readLine("", QUESTION_MARK, KIND_NUMBER);
    // Only the upper end is checked: 999.5 passes and 1000 does not. Placement counts up from 1,
    // so 2.5 walls give two and a negative count gives none.
    if (a.walls < WALL_LIMIT) break;
    con.writeText("That won't work: too many walls.", END_LINE);
    pauseForReply(con);
  }
  // A refused crystal count asks again below, the walls answer still standing.
  for (;;) {
    con.writeText("How many crystals will there be?", END_LINE);
    a.crystals = con.readLine("", QUESTION_MARK, KIND_NUMBER);
    // Exactly 100 is accepted. With 2.5 crystals two are placed and the taken count never equals
    // 2.5, so the play loop ends by finding no crystal left.
    if (a.crystals <= CRYSTAL_LIMIT) break;
    con.writeText("That won't work: too many crystals.", END_LINE);
    pauseForReply(con);
  }
  con.writeText("What will the crystals be called?", END_LINE);
  a.crystalName = con.readLine("", QUESTION_MARK, KIND_TEXT);
  return a;
}

GameSetup customSetup(const CustomWorldAnswers& a) {
  return GameSetup{.wallCount = a.walls,
                   .crystalCount = a.crystals,
                   .crystalColumnSpan = 77,
                   .crystalRowSpan = 27,
                   .statusLabel = a.crystalName,
                   .statusStartText = ":       0",
                   .statusCounterPrefix = ":      "};
}

float customScore(const CustomWorldAnswers& a, float elapsedSeconds) {
  float score = static_cast<float>(-static_cast<double>(elapsedSeconds) + a.crystals + a.walls);
  // Many walls cannot make up for too few crystals: 7 crystals and 500 walls in 10 seconds come to
  // 503, yet score 0.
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
  // Returns the same whole seconds it prints, so the score agrees with the time shown.
  const float elapsedSeconds = writeTimeTaken(con, state, ".");
  // The callback holds answers and elapsedSeconds by reference, so it has to run before this
  // function's locals are gone.
  finishWithGameTime(con, elapsedSeconds, [&] {
    const float score = customScore(answers, elapsedSeconds);
    con.writeText("Your score is");
    con.writeNumber(score, END_LINE);
    if (score >= PRAISE_FROM) con.writeText("THAT'S A GOOD SCORE!", END_LINE);
    pauseForReply(con);
  });
}

}  // namespace sq
