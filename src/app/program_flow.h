// Start-up, title screen, main menu and help screen.
#pragma once
#include "platform/console.h"

namespace sq {

// The title, its jingle, and a wait for any key.
void showTitle(Console& con);
// The one-key menu; left only by starting a game, and both games end the program.
[[noreturn]] void runMenu(Console& con);
// The help screen and its pause; returns to the menu.
void showHelp(Console& con);
// The whole program: showTitle, then runMenu.
[[noreturn]] void runGame(Console& con);

}  // namespace sq
