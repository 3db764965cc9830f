// The standard game: 420 walls, 20 crystals, and the best-times table.
#pragma once
#include "game/game_setup.h"
#include "platform/console/console.h"
#include "platform/console/file_store.h"

namespace sq {

// The whole standard game; its best times are kept in `files`.
[[noreturn]] void playStandardGame(Console& con, FileStore& files);
// The result line, the pause, then the best-times step, which ends the
// program with the game's time.
[[noreturn]] void finishStandardGame(Console& con, const PlayState& state, FileStore& files);

}  // namespace sq
