#include "game/standard_game.h"

#include "game/board.h"
#include "platform/console/program.h"
#include "scores/best_times.h"

namespace sq {

void playStandardGame(Console& con, FileStore& files) {
  PlayState state;
  setUpBoard(con, STANDARD_SETUP, state);
  runPlayLoop(con, STANDARD_SETUP, state);
  finishStandardGame(con, state, files);
}

void finishStandardGame(Console& con, const PlayState& state, FileStore& files) {
  con.clearScreen();
  con.setColours(RESULT_COLOUR);
  const float elapsedSeconds = writeTimeTaken(con, state, "!");
  finishWithGameTime(con, elapsedSeconds, [&] {
    con.readLine("", QUESTION_MARK, KIND_TEXT);
    recordBestTime(con, elapsedSeconds, files);
  });
}

}  // namespace sq
