// What the terminal type in TERM offers, read from its terminfo entry alone,
// before ncurses takes the terminal over (and fills in guesses of its own).
#pragma once

namespace sq {

struct TerminalType {
  bool known = false;        // TERM names an entry this system has
  bool placesCursor = false;  // it can move the cursor to a cell
  bool givesSize = false;     // the entry says how many lines and columns
};

TerminalType readTerminalType();

}  // namespace sq
