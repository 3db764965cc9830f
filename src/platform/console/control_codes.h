// The codes below 32 that are controls rather than glyphs: what writing
// text does with them (the screen model) and what the keys that give them
// do in a line being typed (the line editor). Every other code is a glyph.
#pragma once

namespace sq::control {

inline constexpr unsigned char BREAK = 3;      // Ctrl+C: ends a line being typed, and the program
inline constexpr unsigned char BELL = 7;       // written: rings the bell, draws nothing
inline constexpr unsigned char BACKSPACE = 8;  // typed: deletes before the cursor
inline constexpr unsigned char TAB = 9;        // blanks to the next tab stop (every 8 columns)
inline constexpr unsigned char LINE_FEED = 10;
inline constexpr unsigned char HOME = 11;       // written: cursor to row 1, column 1
inline constexpr unsigned char CLEAR = 12;      // written: clears the screen
inline constexpr unsigned char RETURN = 13;     // written: ends the line; typed (Enter): ends the input
inline constexpr unsigned char ESCAPE = 27;     // typed: empties the line
inline constexpr unsigned char CURSOR_RIGHT = 28;
inline constexpr unsigned char CURSOR_LEFT = 29;
inline constexpr unsigned char CURSOR_UP = 30;
inline constexpr unsigned char CURSOR_DOWN = 31;
inline constexpr unsigned char FIRST_GLYPH = 32;  // the blank; every code from here on is a glyph

inline constexpr int TAB_WIDTH = 8;

}  // namespace sq::control
