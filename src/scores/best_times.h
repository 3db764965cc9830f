// The best-times step that ends every standard game.
#pragma once
#include "platform/console.h"

namespace sq {

// Loads the ten best times, enters the game's time when it is good enough,
// lists them and ends the program.
[[noreturn]] void recordBestTime(Console& con, float elapsedSeconds);

}  // namespace sq
