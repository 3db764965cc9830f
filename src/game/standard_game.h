// The standard game: 420 walls, 20 crystals, and the best-times table.
#pragma once
#include "game/game_setup.h"
#include "platform/console.h"

namespace sq {

[[noreturn]] void playStandardGame(Console& con);
// The result line, the pause, then the best-times step, which ends the program.
[[noreturn]] void finishStandardGame(Console& con, const PlayState& state);

}  // namespace sq
