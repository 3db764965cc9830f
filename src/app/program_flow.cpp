/*
 * Takes the player from the title screen into a game. runGame shows the title once, then enters
 * the runMenu loop, which only a game can end, since neither game returns; help and unknown keys
 * go round again. Everything is drawn and read through the one Console, while the files and board
 * are just handed on to the standard game.
 */
#include "app/program_flow.h"

#include "custom/custom_world.h"
#include "game/game_setup.h"
#include "game/standard_game.h"

namespace sq {

namespace {
constexpr const char* TITLE = "Shimmerquestling!";
constexpr const char* CREDIT = "A crystal hunt against the clock";
constexpr const char* JINGLE = "MF cdegc";
constexpr int TITLE_COLOUR = 4;    // red
constexpr int TWO_COLOUR = 30;     // yellow (14), blinking (+16)
constexpr int CREDIT_COLOUR = 5;   // magenta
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
  con.setColours(TITLE_COLOUR);
  con.moveCursor(10, 35);
  con.writeText(TITLE, END_LINE);
  con.setColours(TWO_COLOUR, BLACK);
  con.moveCursor(11, 42);
  con.writeText("2", END_LINE);
  con.moveCursor(16, 30);
  con.setColours(CREDIT_COLOUR, BLACK);
  con.writeText(CREDIT, END_LINE);
  // runMenu and showHelp set no colours of their own, so they are drawn in what is left here.
  con.setColours(TEXT_COLOUR, BLACK);
  con.playMelody(JINGLE);
  // Any key ends the wait, whatever it is; it never chooses from the menu.
  while (con.pollKey().empty()) {
  }
}

void runMenu(Console& con, FileStore& files, const BoardChoice& board) {
  for (;;) {
    con.clearScreen();
    con.writeText(MENU_PROMPT, END_LINE);
    con.writeText(MENU_HELP, END_LINE);
    std::string key;
    while ((key = con.pollKey()).empty()) {
    }
    // The whole string is compared, so a key reported as several characters matches no choice.
    if (key == "P" || key == "p") playStandardGame(con, files, board);
    if (key == "M" || key == "m") {
      // The callback may be unset, and must run first because playCustomWorld does not come back.
      if (board.customWorldChosen) board.customWorldChosen();
      playCustomWorld(con);
    }
    if (key == "H" || key == "h") showHelp(con);
    // Every other key, and the return from help, redraws the menu.
  }
}

void showHelp(Console& con) {
  con.clearScreen();
  for (const char* text : HELP_TEXTS) con.writeText(text, END_LINE);
  // The answer is dropped: the read only holds the text on screen, which runMenu clears on return.
  con.readLine("", QUESTION_MARK, KIND_TEXT);
}

void runGame(Console& con, FileStore& files, const BoardChoice& board) {
  showTitle(con);
  runMenu(con, files, board);
}

}  // namespace sq
