// Start-up, title screen, main menu and help screen.
#pragma once
#include "platform/console/console.h"
#include "platform/console/file_store.h"
#include "game/standard_game.h"

namespace sq {

// The title, its jingle, and a wait for any key.
void showTitle(Console& con);
// The one-key menu; left only by starting a game, and both games end the
// program. The standard game keeps its best times in `files` and is played
// on `board`.
[[noreturn]] void runMenu(Console& con, FileStore& files, const BoardChoice& board = {});
// The help screen and its pause; returns to the menu.
void showHelp(Console& con);
// The whole program: showTitle, then runMenu.
[[noreturn]] void runGame(Console& con, FileStore& files, const BoardChoice& board = {});

}  // namespace sq
