/*
 * Plays one standard game from board set-up through the play loop to the result screen, carrying
 * everything the ending needs in one PlayState.
 */
#include "game/standard_game.h"

#include "game/board.h"
#include "game/daily_board.h"
#include "platform/console/program.h"
#include "scores/best_times.h"

namespace sq {

void playStandardGame(Console& con, FileStore& files, const BoardChoice& board) {
  GameSetup setup = board.dailyDate ? dailySetup(*board.dailyDate) : STANDARD_SETUP;
  // A date wins over a number. Board 291 seeds 291 << 8 = 74496, which standardBoardNumber shifts
  // back to 291.
  if (!board.dailyDate && board.standardBoard) setup.randomStart = standardBoardSeed(*board.standardBoard);
  PlayState state;
  setUpBoard(con, setup, state);
  runPlayLoop(con, setup, state);
  finishStandardGame(con, state, files, board);
}

void finishStandardGame(Console& con, const PlayState& state, FileStore& files, const BoardChoice& board) {
  // Calling an empty std::function would throw, hence the test.
  if (board.finished)
    board.finished(elapsedSecondsOf(state),
                   board.dailyDate ? std::nullopt : std::optional<int>(standardBoardNumber(state.seedState)));
  con.clearScreen();
  con.setColours(RESULT_COLOUR);
  const float elapsedSeconds = writeTimeTaken(con, state, "!");
  finishWithGameTime(con, elapsedSeconds, [&] {
    con.readLine("", QUESTION_MARK, KIND_TEXT);
    // Must come before recordBestTime, or a date's time would enter the table.
    if (board.dailyDate) con.endProgram();
    recordBestTime(con, elapsedSeconds, files);
  });
}

}  // namespace sq
