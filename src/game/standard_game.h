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
  // Set (and no date): the numbered standard board, 0..65535, seeded from
  // the number instead of the clock; the same board a clock reading that
  // gives that number would give.
  std::optional<int> standardBoard;
  // Told the game's time once a standard game has finished, before its
  // result screen (a verifier tells the standard game from a custom world),
  // with the number of the standard board it was played on (empty for a
  // date's board).
  std::function<void(float seconds, std::optional<int> board)> finished;
  // Told when the menu starts a custom world instead (a verifier that takes
  // only standard games stops there).
  std::function<void()> customWorldChosen;
};

// The number of the standard board that a random sequence seeded to
// `seedState` draws: the 16 bits the clock reading put into the seed.
inline int standardBoardNumber(std::uint32_t seedState) { return static_cast<int>((seedState >> 8) & 0xFFFF); }
// The seed state of standard board `number`, as the first game of a run
// gets it from a clock reading (the sequence's lowest 8 bits are 0 then).
inline std::uint32_t standardBoardSeed(int number) { return static_cast<std::uint32_t>(number & 0xFFFF) << 8; }

// The whole standard game; its best times are kept in `files`.
[[noreturn]] void playStandardGame(Console& con, FileStore& files, const BoardChoice& board = {});
// The result line, the pause, then the best-times step, which ends the
// program with the game's time (a date's board: the program ends after the
// pause).
[[noreturn]] void finishStandardGame(Console& con, const PlayState& state, FileStore& files,
                                     const BoardChoice& board = {});

}  // namespace sq
