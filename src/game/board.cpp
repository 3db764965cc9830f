#include "game/board.h"

#include <array>
#include <cmath>
#include <utility>
#include <vector>

namespace sq {

namespace {

// Fixed for both games: walls anywhere on rows 1-29, the person's start cell,
// and the status line on the bottom row.
constexpr float WALL_COLUMN_SPAN = 80;
constexpr float WALL_ROW_SPAN = 29;
constexpr int STATUS_ROW = 30;
constexpr int START_ROW = 12;
constexpr int START_COLUMN = 40;
// The cells the person can stand on: the clamps keep it off row 30 and column 80.
constexpr int FIELD_ROWS = 29;
constexpr int FIELD_COLUMNS = 79;
// Boards set-up draws at most while some crystal lies out of the person's
// reach. A standard board needs a second draw about one time in 25; only a
// custom world crowded with walls comes near the limit, and this many draws
// of its thousand glyphs still take a small part of a second.
constexpr int MOST_DRAWS = 100;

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

// Where a move takes the person: one cell on when the wall probe finds no
// wall in the target cell, then back onto the field at the edges.
void step(Console& con, float& row, float& column, const Move& m) {
  const float x = 8 * column, y = 16 * row;
  if (con.readPixel(x + m.wallDx, y + m.wallDy) != WALL_COLOUR) {
    row += m.rowStep;
    column += m.columnStep;
  }
  if (row <= 0) row = 1;
  if (row >= 30) row = 29;
  if (column <= 0) column = 1;
  if (column >= 80) column = 79;
}

bool crystalIn(Console& con, int row, int column) {
  for (int y = 0; y < 16; ++y)
    for (int x = 0; x < 8; ++x)
      if (con.readPixel(8.0f * (column - 1) + x, 16.0f * (row - 1) + y) == CRYSTAL_COLOUR) return true;
  return false;
}

// The cells the person standing at (row, column) can get to: every cell
// that moves lead to, found with the play loop's own wall probes on the
// screen as it is. Walls never change during a game, so a cell out of reach
// now stays so.
using Field = std::array<std::array<bool, FIELD_COLUMNS + 1>, FIELD_ROWS + 1>;
Field reachableFrom(Console& con, int row, int column) {
  Field reached{};
  std::vector<std::pair<int, int>> todo{{row, column}};
  reached[row][column] = true;
  while (!todo.empty()) {
    const auto [r, c] = todo.back();
    todo.pop_back();
    for (const Move* m : {&UP, &DOWN, &LEFT, &RIGHT}) {
      float nr = static_cast<float>(r), nc = static_cast<float>(c);
      step(con, nr, nc, *m);
      bool& seen = reached[static_cast<int>(nr)][static_cast<int>(nc)];
      if (seen) continue;
      seen = true;
      todo.push_back({static_cast<int>(nr), static_cast<int>(nc)});
    }
  }
  return reached;
}

enum class Reach { inReach, outOfReach };

// True when a crystal stands in a cell that is in reach (or out of it, as
// asked) of the person at (row, column). The person's own cell does not
// count: whatever stands there is painted over by the person.
bool crystalWhere(Console& con, int row, int column, Reach reach) {
  const Field reached = reachableFrom(con, row, column);
  for (int r = 1; r <= FIELD_ROWS; ++r)
    for (int c = 1; c <= FIELD_COLUMNS; ++c)
      if (reached[r][c] == (reach == Reach::inReach) && !(r == row && c == column) && crystalIn(con, r, c)) return true;
  return false;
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
  const std::uint64_t scrolled = con.screen().scrolls();
  writeStatusCounter(con, setup, state);
  // A status line longer than the screen is wide (a long crystal name)
  // scrolls the board up under the person, whose walls may now box it in
  // with crystals left: from then on the board is played as one kept with
  // crystals out of reach, and the loop ends once none is left in reach.
  if (con.screen().scrolls() != scrolled) state.someCrystalOutOfReach = true;
}

void makeMove(Console& con, const GameSetup& setup, PlayState& state, const Move& m) {
  const int row = static_cast<int>(state.personRow), column = static_cast<int>(state.personColumn);
  con.moveCursor(row, column);
  con.writeText(" ");
  // Both probes read the target cell from the base point before the move.
  const float x = 8 * state.personColumn, y = 16 * state.personRow;
  const bool crystal = con.readPixel(x + m.crystalDx, y + m.crystalDy) == CRYSTAL_COLOUR;
  step(con, state.personRow, state.personColumn, m);
  if (crystal) pickUp(con, setup, state);
}

// True when no crystal pixel is left on the board: the crystals that were
// placed on one cell, under the start cell or erased unseen can never be
// taken, and without this test such a game could never end.
bool noCrystalLeft(const Console& con) {
  return con.screen().pixelsOfColour(CRYSTAL_COLOUR, 1, FIELD_ROWS) == 0;
}

}  // namespace

void setUpBoard(Console& con, const GameSetup& setup, PlayState& state) {
  con.setScreenMode(GRAPHICS_640x480);
  state.personColumn = START_COLUMN;
  state.personRow = START_ROW;
  state.crystalsTaken = 0;
  state.someCrystalOutOfReach = false;
  con.setColours(WALL_COLOUR);
  if (setup.randomStart) {
    con.seedRandomState(*setup.randomStart);
  } else {
    con.seedRandom(con.clockSeconds());
  }
  state.seedState = con.random().state();
  // A board with a crystal the person can never reach could never be
  // finished: it is cleared and the next draws of the same sequence make
  // another, so a clock reading still gives one board, and a board that can
  // be finished is the one the first draws give.
  for (int draw = 1;; ++draw) {
    placeGlyphs(con, setup.wallCount, WALL_COLUMN_SPAN, WALL_ROW_SPAN, WALL_GLYPH);
    con.setColours(CRYSTAL_COLOUR);
    placeGlyphs(con, setup.crystalCount, setup.crystalColumnSpan, setup.crystalRowSpan, CRYSTAL_GLYPH);
    if (!crystalWhere(con, START_ROW, START_COLUMN, Reach::outOfReach)) break;
    if (draw == MOST_DRAWS) {
      // Walls so many that no board came out whole: the last one is played,
      // and the loop ends once nothing in reach is left to take.
      state.someCrystalOutOfReach = true;
      break;
    }
    con.clearScreen();
    con.setColours(WALL_COLOUR);
  }
  con.setColours(STATUS_COLOUR);
  con.moveCursor(STATUS_ROW, 1);
  con.writeText(setup.statusLabel);
  con.writeText(setup.statusStartText);
  if (!setup.boardCaption.empty()) {
    // The last column is left alone: a character there would scroll the screen.
    con.moveCursor(STATUS_ROW, FIELD_COLUMNS + 1 - static_cast<int>(setup.boardCaption.size()));
    con.writeText(setup.boardCaption);
  }
  state.startClock = con.clockSeconds();
}

void runPlayLoop(Console& con, const GameSetup& setup, PlayState& state) {
  auto nothingInReach = [&] {
    return state.someCrystalOutOfReach &&
           !crystalWhere(con, static_cast<int>(state.personRow), static_cast<int>(state.personColumn), Reach::inReach);
  };
  bool nothingLeftInReach = nothingInReach();
  for (;;) {
    state.lastKey = con.pollKey();
    if (state.crystalsTaken == setup.crystalCount || noCrystalLeft(con) || nothingLeftInReach) {
      state.endClock = con.clockSeconds();
      return;
    }
    con.setColours(PLAYER_COLOUR);
    con.moveCursor(static_cast<int>(state.personRow), static_cast<int>(state.personColumn));
    con.writeText(Console::charText(PLAYER_GLYPH));
    if (state.lastKey.empty()) continue;
    makeMove(con, setup, state, moveFor(state.lastKey));
    nothingLeftInReach = nothingInReach();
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
  con.writeText(std::string(" seconds to finish") + ending, END_LINE);
  return elapsedSeconds;
}

}  // namespace sq
