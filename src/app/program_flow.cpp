#include "app/program_flow.h"

#include "custom/custom_world.h"
#include "game/standard_game.h"

namespace sq {

namespace {
constexpr const char* TITLE = "Shimmerquestling!";
constexpr const char* CREDIT = "A crystal hunt against the clock";
constexpr const char* JINGLE = "MF cdegc";
constexpr const char* MENU_PROMPT = "Would you like to play Shimmerquestling! or make your own world[P or M]";
constexpr const char* MENU_HELP = "Need help? Type H";
constexpr const char* HELP_TEXTS[] = {
    "To make the person move use these keys: 6= right 4=left 8=up 2=dwn. Note, Numl-ock must be on at all times.",
    " The object of the game is to get all the crystals in the least amount",
    " of time. For two player only one person plays at a time. Try to score",
    " in less time than the other player.",
};
}  // namespace

void showTitle(Console& con) {
  con.clearScreen();
  con.setColours(4);
  con.moveCursor(10, 35);
  con.writeText(TITLE, true);
  con.setColours(30, 0);
  con.moveCursor(11, 42);
  con.writeText("2", true);
  con.moveCursor(16, 30);
  con.setColours(5, 0);
  con.writeText(CREDIT, true);
  con.setColours(7, 0);
  con.playMelody(JINGLE);
  // Any key ends the wait, whatever it is; it never chooses from the menu.
  while (con.pollKey().empty()) {
  }
}

void runMenu(Console& con, FileStore& files) {
  for (;;) {
    con.clearScreen();
    con.writeText(MENU_PROMPT, true);
    con.writeText(MENU_HELP, true);
    std::string key;
    while ((key = con.pollKey()).empty()) {
    }
    if (key == "P" || key == "p") playStandardGame(con, files);
    if (key == "M" || key == "m") playCustomWorld(con);
    if (key == "H" || key == "h") showHelp(con);
    // Every other key, and the return from help, redraws the menu.
  }
}

void showHelp(Console& con) {
  con.clearScreen();
  for (const char* text : HELP_TEXTS) con.writeText(text, true);
  con.readLine("", true, KIND_TEXT);
}

void runGame(Console& con, FileStore& files) {
  showTitle(con);
  runMenu(con, files);
}

}  // namespace sq
