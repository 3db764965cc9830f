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
// wall in the target cell, then back onto the field at the edges. `colourAt`
// reads the probed pixel (x, y), -1 off the screen.
template <class ColourAt>
void stepWith(const ColourAt& colourAt, float& row, float& column, const Move& m) {
  const float x = 8 * column, y = 16 * row;
  if (colourAt(x + m.wallDx, y + m.wallDy) != WALL_COLOUR) {
    row += m.rowStep;
    column += m.columnStep;
  }
  if (row <= 0) row = 1;
  if (row >= 30) row = 29;
  if (column <= 0) column = 1;
  if (column >= 80) column = 79;
}

void step(Console& con, float& row, float& column, const Move& m) {
  stepWith([&con](float x, float y) { return con.readPixel(x, y); }, row, column, m);
}

// The colour at a wall probe's pixel, as readPixel reads it on the graphics
// screen (the probes fall on whole pixels), -1 off the screen; without
// readPixel's rounding, for the searches over the whole field.
int probedColour(const Screen& screen, float x, float y) {
  if (!(x > -0.5f && x < Screen::WIDTH - 0.5f && y > -0.5f && y < Screen::HEIGHT - 0.5f)) return -1;
  return screen.pixel(static_cast<int>(x), static_cast<int>(y));
}

bool crystalIn(Console& con, int row, int column) {
  return con.screen().cellShowsColour(row, column, CRYSTAL_COLOUR);
}

// True when a crystal stands in a cell out of reach of the person at (row,
// column): a cell no moves lead to, found with the play loop's own wall
// probes on the screen as it is (the probes fall on whole pixels, read as
// readPixel reads them).
bool crystalOutOfReach(Console& con, int row, int column) {
  const Screen& screen = con.screen();
  const auto colourAt = [&screen](float x, float y) { return probedColour(screen, x, y); };
  std::array<std::array<bool, FIELD_COLUMNS + 1>, FIELD_ROWS + 1> reached{};
  std::vector<std::pair<int, int>> todo{{row, column}};
  reached[row][column] = true;
  while (!todo.empty()) {
    const auto [r, c] = todo.back();
    todo.pop_back();
    for (const Move* m : {&UP, &DOWN, &LEFT, &RIGHT}) {
      float nr = static_cast<float>(r), nc = static_cast<float>(c);
      stepWith(colourAt, nr, nc, *m);
      bool& seen = reached[static_cast<int>(nr)][static_cast<int>(nc)];
      if (seen) continue;
      seen = true;
      todo.push_back({static_cast<int>(nr), static_cast<int>(nc)});
    }
  }
  for (int r = 1; r <= FIELD_ROWS; ++r)
    for (int c = 1; c <= FIELD_COLUMNS; ++c)
      if (!reached[r][c] && crystalIn(con, r, c)) return true;
  return false;
}

// Which cells of the field can reach a crystal in another cell, as the
// screen stood when its scrolls and its wall and crystal pixels were `key`.
// Walls and crystals change only at a pick-up (the crystal painted over, the
// status line perhaps scrolling the board), so the play loop's check once a
// board may hold crystals out of reach costs a look-up on a move, and one
// pass over the field after a pick-up: the same answers as the search from
// the person's cell, at a cost that does not grow with the scrolls.
struct CrystalReach {
  std::array<std::uint64_t, 3> key{};
  bool known = false;
  std::array<std::array<bool, FIELD_COLUMNS + 1>, FIELD_ROWS + 1> reaches{};
};

void findCrystalReach(Console& con, CrystalReach& reach) {
  const Screen& screen = con.screen();
  const auto colourAt = [&screen](float x, float y) { return probedColour(screen, x, y); };
  constexpr int CELLS = (FIELD_ROWS + 1) * (FIELD_COLUMNS + 1);
  auto id = [](int r, int c) { return r * (FIELD_COLUMNS + 1) + c; };
  // The moves backwards: the cells one move leads into each cell from.
  std::array<std::array<int, 4>, CELLS> from{};
  std::array<int, CELLS> fromCount{};
  for (int r = 1; r <= FIELD_ROWS; ++r)
    for (int c = 1; c <= FIELD_COLUMNS; ++c)
      for (const Move* m : {&UP, &DOWN, &LEFT, &RIGHT}) {
        float nr = static_cast<float>(r), nc = static_cast<float>(c);
        stepWith(colourAt, nr, nc, *m);
        const int to = id(static_cast<int>(nr), static_cast<int>(nc));
        if (to != id(r, c)) from[to][fromCount[to]++] = id(r, c);
      }
  // From every crystal backwards, keeping for each cell up to two crystals
  // it reaches: a cell counts when one of them is not its own.
  std::array<int, CELLS> first, second;
  first.fill(-1);
  second.fill(-1);
  std::vector<std::pair<int, int>> todo;  // a cell and a crystal it reaches
  todo.reserve(2 * CELLS);
  for (int r = 1; r <= FIELD_ROWS; ++r)
    for (int c = 1; c <= FIELD_COLUMNS; ++c)
      if (crystalIn(con, r, c)) {
        first[id(r, c)] = id(r, c);
        todo.push_back({id(r, c), id(r, c)});
      }
  for (std::size_t i = 0; i < todo.size(); ++i) {
    const auto [cell, crystal] = todo[i];
    for (int k = 0; k < fromCount[cell]; ++k) {
      const int x = from[cell][k];
      if (first[x] == crystal || second[x] == crystal) continue;
      if (first[x] == -1) first[x] = crystal;
      else if (second[x] == -1) second[x] = crystal;
      else continue;
      todo.push_back({x, crystal});
    }
  }
  for (int r = 1; r <= FIELD_ROWS; ++r)
    for (int c = 1; c <= FIELD_COLUMNS; ++c) {
      const int x = id(r, c);
      reach.reaches[r][c] = (first[x] != -1 && first[x] != x) || (second[x] != -1 && second[x] != x);
    }
}

bool crystalInReach(Console& con, int row, int column, CrystalReach& reach) {
  const Screen& screen = con.screen();
  const std::array<std::uint64_t, 3> key{screen.scrolls(), screen.colourVersion(WALL_COLOUR),
                                         screen.colourVersion(CRYSTAL_COLOUR)};
  if (!reach.known || reach.key != key) {
    findCrystalReach(con, reach);
    reach.key = key;
    reach.known = true;
  }
  return reach.reaches[row][column];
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
    if (!crystalOutOfReach(con, START_ROW, START_COLUMN)) break;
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
  CrystalReach reach;
  auto nothingInReach = [&] {
    return state.someCrystalOutOfReach &&
           !crystalInReach(con, static_cast<int>(state.personRow), static_cast<int>(state.personColumn), reach);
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
