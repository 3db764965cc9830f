// What differs between the two kinds of game, and the state of one game.
#pragma once
#include <cstdint>
#include <optional>
#include <string>

namespace sq {

// The text screen's own colours, which the game's text screens come back to.
inline constexpr int TEXT_COLOUR = 7;  // light grey
inline constexpr int BLACK = 0;

inline constexpr int WALL_COLOUR = 2;
inline constexpr int CRYSTAL_COLOUR = 14;
inline constexpr int PLAYER_COLOUR = 7;
inline constexpr int STATUS_COLOUR = 5;
inline constexpr int RESULT_COLOUR = 11;

inline constexpr int WALL_GLYPH = 219;   // full block: sets every pixel of its cell
inline constexpr int CRYSTAL_GLYPH = 15;
inline constexpr int PLAYER_GLYPH = 2;   // the filled face

// Read-only once a game has started.
struct GameSetup {
  float wallCount;          // one wall per whole number 1, 2, ... up to it
  float crystalCount;       // likewise; also the count at which the play loop ends
  float crystalColumnSpan;  // crystal columns are 1 ... span
  float crystalRowSpan;     // crystal rows are 1 ... span
  std::string statusLabel;          // written first on the status line
  std::string statusStartText;      // after the label, at set-up
  std::string statusCounterPrefix;  // after the label, before the count, at each pick-up
  // Where the board's random sequence starts: empty, from the clock reading
  // at set-up (a board of the player's own); set, at this 24-bit state (the
  // board of a date, the same for everyone).
  std::optional<std::uint32_t> randomStart{};
  // Written on the status line after the status text, ending one column
  // short of the right edge (empty: nothing).
  std::string boardCaption{};
};

inline const GameSetup STANDARD_SETUP{.wallCount = 420,
                                      .crystalCount = 20,
                                      .crystalColumnSpan = 79,
                                      .crystalRowSpan = 29,
                                      .statusLabel = "",
                                      .statusStartText = "   Crystals:   0",
                                      .statusCounterPrefix = "   Crystals:  "};

struct PlayState {
  float personColumn = 40;
  float personRow = 12;
  float crystalsTaken = 0;
  float startClock = 0;
  float endClock = 0;
  // The random sequence's state once set-up seeded it, before the first
  // draw: a standard board's number is its bits 8-23.
  std::uint32_t seedState = 0;
  std::string lastKey;
  // Set when set-up kept a board with a crystal the person cannot reach
  // (only a custom world crowded with walls), or once a pick-up's status
  // line scrolled the board (a long crystal name): the loop then ends once
  // no crystal in reach is left.
  bool someCrystalOutOfReach = false;
};

}  // namespace sq
