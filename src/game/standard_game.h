// The standard game: 420 walls, 20 crystals, and the best-times table.
#pragma once
#include <functional>
#include <optional>

#include "game/game_setup.h"
#include "platform/console/calendar.h"
#include "platform/console/console.h"
#include "platform/console/file_store.h"

namespace sq {

// Which board the standard game is played on, and who hears that it finished.
struct BoardChoice {
  // Empty: a board of the player's own, from the clock at set-up. Set: the
  // date's board, whose time goes in no table (SCORES.DAT is the table of
  // the players' own boards).
  std::optional<CivilDate> dailyDate;
  // Told the game's time once a standard game has finished, before its
  // result screen (a verifier tells the standard game from a custom world).
  std::function<void(float seconds)> finished;
};

// The whole standard game; its best times are kept in `files`.
[[noreturn]] void playStandardGame(Console& con, FileStore& files, const BoardChoice& board = {});
// The result line, the pause, then the best-times step, which ends the
// program with the game's time (a date's board: the program ends after the
// pause).
[[noreturn]] void finishStandardGame(Console& con, const PlayState& state, FileStore& files,
                                     const BoardChoice& board = {});

}  // namespace sq
