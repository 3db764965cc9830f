#include "game/board.h"

#include <cmath>

namespace sq {

namespace {

// Fixed for both games: walls anywhere on rows 1-29, the person's start cell,
// and the status line on the bottom row.
constexpr float WALL_COLUMN_SPAN = 80;
constexpr float WALL_ROW_SPAN = 29;
constexpr int STATUS_ROW = 30;

// One move: the probes' offsets from the base point (the pixel just right of
// and below the person's cell), the step, and the clamp that keeps the person
// on the field. Both probes of a move read the target cell.
struct Move {
  int wallDx, wallDy;
  int crystalDx, crystalDy;
  int rowStep, columnStep;
};
constexpr Move UP{-2, -22, -4, -22, -1, 0};
constexpr Move DOWN{-5, 10, -4, 6, 1, 0};
constexpr Move LEFT{-15, -10, -12, -10, 0, -1};
constexpr Move RIGHT{5, -10, 5, -10, 0, 1};

// "8" and every key other than "2", "4" and "6" move the person up.
const Move& moveFor(const std::string& key) {
  if (key == "2") return DOWN;
  if (key == "4") return LEFT;
  if (key == "6") return RIGHT;
  return UP;
}

void placeGlyphs(Console& con, float count, float columnSpan, float rowSpan, int glyph) {
  for (float i = 1; i <= count; ++i) {
    // Two draws per placement, column before row.
    const int column = static_cast<int>(std::floor(con.nextRandom() * columnSpan)) + 1;
    const int row = static_cast<int>(std::floor(con.nextRandom() * rowSpan)) + 1;
    con.moveCursor(row, column);
    con.writeText(Console::charText(glyph));
  }
}

void pickUp(Console& con, const GameSetup& setup, PlayState& state) {
  state.crystalsTaken = state.crystalsTaken + 1;
  con.playTone(800, 1);
  writeStatusCounter(con, setup, state);
}

void makeMove(Console& con, const GameSetup& setup, PlayState& state, const Move& m) {
  const int row = static_cast<int>(state.personRow), column = static_cast<int>(state.personColumn);
  con.moveCursor(row, column);
  con.writeText(" ");
  const float x = 8 * state.personColumn, y = 16 * state.personRow;
  if (con.readPixel(x + m.wallDx, y + m.wallDy) != WALL_COLOUR) {
    state.personRow += m.rowStep;
    state.personColumn += m.columnStep;
  }
  if (con.readPixel(x + m.crystalDx, y + m.crystalDy) == CRYSTAL_COLOUR) pickUp(con, setup, state);
  if (state.personRow <= 0) state.personRow = 1;
  if (state.personRow >= 30) state.personRow = 29;
  if (state.personColumn <= 0) state.personColumn = 1;
  if (state.personColumn >= 80) state.personColumn = 79;
}

// True when no crystal pixel is left on the board: the crystals that were
// placed on one cell, under the start cell or erased unseen can never be
// taken, and without this test such a game could never end.
bool noCrystalLeft(const Console& con) { return con.screen().playfieldPixels(CRYSTAL_COLOUR) == 0; }

}  // namespace

void setUpBoard(Console& con, const GameSetup& setup, PlayState& state) {
  con.setScreenMode(GRAPHICS_640x480);
  state.personColumn = 40;
  state.personRow = 12;
  state.crystalsTaken = 0;
  con.setColours(WALL_COLOUR);
  con.seedRandom(con.clockSeconds());
  placeGlyphs(con, setup.wallCount, WALL_COLUMN_SPAN, WALL_ROW_SPAN, WALL_GLYPH);
  con.setColours(CRYSTAL_COLOUR);
  placeGlyphs(con, setup.crystalCount, setup.crystalColumnSpan, setup.crystalRowSpan, CRYSTAL_GLYPH);
  con.setColours(STATUS_COLOUR);
  con.moveCursor(STATUS_ROW, 1);
  con.writeText(setup.statusLabel);
  con.writeText(setup.statusStartText);
  state.startClock = con.clockSeconds();
}

void runPlayLoop(Console& con, const GameSetup& setup, PlayState& state) {
  for (;;) {
    state.lastKey = con.pollKey();
    if (state.crystalsTaken == setup.crystalCount || noCrystalLeft(con)) {
      state.endClock = con.clockSeconds();
      return;
    }
    con.setColours(PLAYER_COLOUR);
    con.moveCursor(static_cast<int>(state.personRow), static_cast<int>(state.personColumn));
    con.writeText(Console::charText(PLAYER_GLYPH));
    if (state.lastKey.empty()) continue;
    makeMove(con, setup, state, moveFor(state.lastKey));
  }
}

void writeStatusCounter(Console& con, const GameSetup& setup, const PlayState& state) {
  con.setColours(STATUS_COLOUR);
  con.moveCursor(STATUS_ROW, 1);
  con.writeText(setup.statusLabel);
  con.writeText(setup.statusCounterPrefix);
  con.writeNumber(state.crystalsTaken);
}

float elapsedSecondsOf(const PlayState& state) {
  const float end = state.endClock < state.startClock ? state.endClock + 86400.0f : state.endClock;
  return std::floor(std::fabs(state.startClock - end));
}

float writeTimeTaken(Console& con, const PlayState& state, const char* ending) {
  const float elapsedSeconds = elapsedSecondsOf(state);
  con.writeText("It took you ");
  con.writeNumber(elapsedSeconds);
  con.writeText(std::string(" seconds to finish") + ending, true);
  return elapsedSeconds;
}

}  // namespace sq
