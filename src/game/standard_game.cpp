#include "game/standard_game.h"

#include "game/board.h"
#include "scores/best_times.h"

namespace sq {

void playStandardGame(Console& con) {
  PlayState state;
  setUpBoard(con, STANDARD_SETUP, state);
  runPlayLoop(con, STANDARD_SETUP, state);
  finishStandardGame(con, state);
}

void finishStandardGame(Console& con, const PlayState& state) {
  con.clearScreen();
  con.setColours(RESULT_COLOUR);
  const float elapsedSeconds = writeTimeTaken(con, state, "!");
  con.readLine("", true, KIND_TEXT);
  recordBestTime(con, elapsedSeconds);
}

}  // namespace sq
