// What the terminal host sends: the bytes that turn the picture a terminal
// shows into the next one. Pure (a picture before, a picture after, the
// terminal's colours: the bytes), so every escape sequence the game can send
// is checked without a terminal. Cells go out as printable UTF-8 only; the
// only control bytes are the escape sequences written here, and the cursor
// strings the host takes from the terminal's own description.
#pragma once
#include <array>
#include <string>
#include <string_view>

#include "platform/console/screen.h"
#include "platform/hosts/terminal/terminal_cells.h"

namespace sq {

// How the terminal shows the 16 colours.
enum class TerminalColours {
  none,     // no colour: bright as bold, blinking as blink
  eight,    // the 8 ANSI colours, the bright half in bold
  sixteen,  // the 16 ANSI colours
  palette,  // the 16 ANSI colours, their palette set to the VGA colours by the host
  direct,   // the VGA colours as RGB
};

// The cursor as the terminal should show it.
enum class TerminalCursor { hidden, normal, insert };

// What the terminal shows: the cells of the screen in force and the cursor.
struct TerminalPicture {
  int rows = 0;  // 0: nothing known, so the next picture is drawn whole
  std::array<TerminalCell, Screen::COLUMNS * Screen::GRAPHICS_ROWS> cells{};
  TerminalCursor cursor = TerminalCursor::hidden;
  int cursorRow = 1, cursorColumn = 1;  // where a shown cursor stands

  TerminalCell& at(int row, int column) { return cells[(row - 1) * Screen::COLUMNS + column - 1]; }
  const TerminalCell& at(int row, int column) const { return cells[(row - 1) * Screen::COLUMNS + column - 1]; }
};

// The terminal's own ways of showing and hiding the cursor (its terminfo
// cnorm, cvvis and civis), and its colours.
struct TerminalStyle {
  TerminalColours colours = TerminalColours::eight;
  std::string showCursor = "\x1b[?25h";
  std::string showInsertCursor = "\x1b[?25h";
  std::string hideCursor = "\x1b[?25l";
  // The character set the glyphs are written in (UTF-8 unless set).
  TerminalCharset charset{};
  // A terminal that wraps at once after its last column (terminfo's am
  // without xenl) scrolls when its bottom-right cell is written: `wrapRow`
  // is then the picture's row on the terminal's last line, 0 when the
  // picture does not reach it or the terminal waits to wrap. That cell is
  // written from the column before with `insertCharacter` (the terminal's
  // ich1), or left out on a terminal that has none.
  int wrapRow = 0;
  std::string insertCharacter{};
};

// SGR 0: attributes and colours back to the terminal's own, for whatever is
// written after the game.
inline constexpr std::string_view TERMINAL_ATTRIBUTES_OFF = "\x1b[0m";

// The picture of the screen in force, its line-input cursor included.
TerminalPicture terminalPicture(const Screen& screen);

// The bytes that change what the terminal shows from `before` to `after`:
// only the cells that differ, unless `before` is unknown (rows 0) or has
// other rows, when the terminal is cleared and every cell drawn.
std::string renderTerminal(const TerminalPicture& before, const TerminalPicture& after, const TerminalStyle& style);

// The bytes that clear the terminal and show one line of plain text at the
// top (the request to enlarge a terminal that is too small), cut to fit
// `columns`, with the cursor hidden. Characters that are not printable
// ASCII are sent as '?'.
std::string renderNotice(std::string_view text, int columns, const TerminalStyle& style);

}  // namespace sq
