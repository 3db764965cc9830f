// Board set-up and the play loop: the draws, the probes, the pick-up and the ends.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <cstdint>
#include <string>
#include <vector>

#include "e2e_support.h"
#include "game/board.h"
#include "platform/console/clock.h"
#include "platform/hosts/headless/screen_capture.h"
#include "platform/console/random.h"

namespace sq {
namespace {

// The board as # for a wall, * for a crystal and . for an empty cell, rows 1-29.
std::vector<std::string> boardRows(const Screen& screen) {
  std::vector<std::string> rows;
  for (int r = 1; r <= 29; ++r) {
    std::string row;
    for (int c = 1; c <= 80; ++c) {
      const GraphicsCell cell = screen.graphicsCell(r, c);
      if (cell.code == WALL_GLYPH && cell.fg == WALL_COLOUR) row += '#';
      else if (cell.code == CRYSTAL_GLYPH && cell.fg == CRYSTAL_COLOUR) row += '*';
      else if (cell.code == ' ' || cell.code == 0) row += '.';
      else row += '?';
    }
    rows.push_back(row);
  }
  return rows;
}

// The random state after the given number of whole standard boards drawn
// from the clock reading: two draws per placement, 440 placements a board.
std::uint32_t stateAfterBoards(float clock, int boards) {
  Random r;
  r.seed(static_cast<double>(clock));
  for (int i = 0; i < boards * 2 * 440; ++i) r.next();
  return r.state();
}

TEST(BoardSetUp, AKnownClockGivesAKnownBoard) {
  const double start = 12 * 3600 + 34 * 60 + 56.78;
  HeadlessHost host(start);
  Console con(host);
  PlayState state;
  setUpBoard(con, STANDARD_SETUP, state);
  // Every crystal can be reached on this board: it is the first one drawn.
  const std::vector<std::string> expected = {
      ".#.....#........#..##.......#.#.....#..#..........#...#.......#.#.....#.#......#",
      "..........#...##...........#.....##.....##......#.#...*#....##.#........#.....#.",
      "......................#..#...#....*.....................#.*..#...#..###.......#.",
      ".#......................#.*##..#.......#....#........#...........#.............#",
      ".....#.......#....##.....#.......#..#..*#.......................#...#..#..#.....",
      "#....#....#.....#....#....#....#.#....*...............*...............##........",
      "..#..#.#................#...#..##....#....#..*...#............#...#..##....#..#.",
      ".#.......#..#.#.#.........#.#..##.#..#.....#.....#...........#..#...............",
      "#...#.............#....##.....#.#...#.............##.#.#.#.##........##.........",
      ".#.##....#.............#.......##.......#.#.....................#.....#....#..#.",
      "...#...............#.#................#...*.......#.#.#..#...................*..",
      "#....#....#.........#*.#..###.....#...#.............#.....#............#.#......",
      "........#.##..##.....####...........#........#..#......#....##.....#........#...",
      "...................#.#.#.#......#..##........#*#.........##............#.#......",
      "..#......#........#.##.#.##.#.......##..........#....#............#.#....#.#....",
      "..#.....#............................##........#..........#....##.........#....#",
      "......#..##......#..##.##...##.#............#.*........#.....#.......#.#........",
      "....#..#........................#..#...#....##............##....#.....#....#..##",
      "....#...##........................##.......#..........##....................#...",
      "#...............#..##...#.##...#........#.......#.#....#..*.#.........#........#",
      "....................#.#....#......##...........#..#.#....#....#............##..#",
      "......#....##...#.....#..........#......................#.....#..#.#..........##",
      "..#............#.....#...#.....#.........#####......#.*#....#......#.........#..",
      ".......#.....#.....#.......##.#.......#...#..................#.....#.#..#.......",
      ".....#..............###..........#....*....#.....#.....#........#...#.*..##.....",
      ".......###.#.......#...#.......#..#..........#.....#.......#.........#.........#",
      "......##..........#......#..#.............##...#.....##.#.......................",
      "....#...........#...##.....*.....#..#........#.#...#..*#...#....#.....#....#...#",
      "..##..#.#.#........#........#.#.....................#.#.#...#..*........##......",
  };
  EXPECT_EQ(boardRows(con.screen()), expected);
  EXPECT_EQ(con.random().state(), stateAfterBoards(clockReading(start), 1));  // exactly 2 x 440 draws
  EXPECT_EQ(screenRow(con.screen(), 30), "   Crystals:   0");
  EXPECT_EQ(colourRow(con.screen(), 30), std::string(16, '5'));
  EXPECT_EQ(state.startClock, clockReading(start));
  EXPECT_EQ(state.personRow, 12);
  EXPECT_EQ(state.personColumn, 40);
  EXPECT_EQ(state.crystalsTaken, 0);
  EXPECT_FALSE(state.someCrystalOutOfReach);
}

// Boards whose first draw could never be finished: set-up draws again from
// the same sequence, and a player who reads the screen then takes all 20.
TEST(BoardSetUp, ABoardWithACrystalOutOfReachIsDrawnAgain) {
  struct Case {
    const char* name;
    double clock;
    int boards;  // drawn in all, the last one kept
  } cases[] = {
      {"a crystal walled in (10:00:12.80)", 10 * 3600 + 12.80, 2},
      {"the person boxed in (10:02:05.98, the tick the clock reads at 10:02:06)", 10 * 3600 + 2 * 60 + 5.98, 3},
  };
  for (const Case& c : cases) {
    HeadlessHost host(c.clock);
    Console con(host);
    PlayState state;
    setUpBoard(con, STANDARD_SETUP, state);
    EXPECT_EQ(con.random().state(), stateAfterBoards(clockReading(c.clock), c.boards)) << c.name;
    EXPECT_FALSE(state.someCrystalOutOfReach) << c.name;
    EXPECT_EQ(screenRow(con.screen(), 30), "   Crystals:   0") << c.name;
    test::RouteFinder finder(con);
    host.setIdleLimit(5);
    host.whenIdle = [&](HeadlessHost& h) { finder.look(h); };
    runPlayLoop(con, STANDARD_SETUP, state);  // ends by itself: no HostStop
    EXPECT_FALSE(finder.gaveUp()) << c.name;
    EXPECT_EQ(state.crystalsTaken, 20) << c.name;
  }
}

// The same clock reading gives the same board, also when it was drawn again.
TEST(BoardSetUp, TheSameClockGivesTheSameBoard) {
  for (const double clock : {12 * 3600 + 34 * 60 + 56.78, 10 * 3600 + 12.80}) {
    HeadlessHost first(clock), second(clock);
    Console a(first), b(second);
    PlayState sa, sb;
    setUpBoard(a, STANDARD_SETUP, sa);
    setUpBoard(b, STANDARD_SETUP, sb);
    EXPECT_EQ(boardRows(a.screen()), boardRows(b.screen())) << clock;
  }
}

// A world so full of walls that no board comes out whole: after a bounded
// number of draws the last board is played, and the game ends once nothing
// in reach is left to take.
TEST(BoardSetUp, AWorldTooFullOfWallsKeepsItsLastBoard) {
  HeadlessHost host;
  Console con(host);
  PlayState state;
  const GameSetup crowded{3000, 5, 77, 27, "Gems", ":       0", ":      "};
  setUpBoard(con, crowded, state);
  EXPECT_TRUE(state.someCrystalOutOfReach);
  Random r;
  r.seed(static_cast<double>(con.clockSeconds()));
  for (int i = 0; i < 100 * 2 * (3000 + 5); ++i) r.next();
  EXPECT_EQ(con.random().state(), r.state());  // a hundred boards drawn, no more
  EXPECT_EQ(screenRow(con.screen(), 30), "Gems:       0");
  host.setIdleLimit(0.5);
  runPlayLoop(con, crowded, state);  // the person is boxed in: over at once
  EXPECT_EQ(state.crystalsTaken, 0);
}

TEST(BoardSetUp, CountsBelowOneOrFractionalPlaceTheirWholePart) {
  struct Case {
    float walls, crystals;
    unsigned draws;
  } cases[] = {{0, 0, 0}, {-3, 2, 4}, {2.5f, 1.9f, 6}};
  for (const Case& c : cases) {
    HeadlessHost host;
    Console con(host);
    PlayState state;
    setUpBoard(con, GameSetup{c.walls, c.crystals, 77, 27, "Gems", ":       0", ":      "}, state);
    Random r;
    r.seed(static_cast<double>(con.clockSeconds()));
    for (unsigned i = 0; i < c.draws; ++i) r.next();
    EXPECT_EQ(con.random().state(), r.state()) << c.walls << " " << c.crystals;
    EXPECT_EQ(screenRow(con.screen(), 30), "Gems:       0");
  }
}

// A hand-made board: empty but for the given glyphs, the person placed.
class PlayLoop : public ::testing::Test {
 protected:
  HeadlessHost host;
  Console con{host};
  PlayState state;
  GameSetup setup = STANDARD_SETUP;

  void SetUp() override {
    con.setScreenMode(GRAPHICS_640x480);
    con.setColours(STATUS_COLOUR);
    con.moveCursor(30, 1);
    con.writeText(setup.statusStartText);
    host.setIdleLimit(0.5);
  }
  void put(int row, int column, int glyph, int colour) {
    con.setColours(colour);
    con.moveCursor(row, column);
    con.writeText(Console::charText(glyph));
  }
  // Runs the loop until it ends by itself (true) or the keys run out (false).
  bool play() {
    try {
      runPlayLoop(con, setup, state);
      return true;
    } catch (const HostStop&) {
      return false;
    }
  }
};

TEST_F(PlayLoop, EveryMoveAndItsProbes) {
  struct Item {
    int row, column, glyph, colour;
  };
  const Item WALL_ABOVE{11, 40, WALL_GLYPH, WALL_COLOUR}, WALL_BELOW{13, 40, WALL_GLYPH, WALL_COLOUR},
      WALL_LEFT{12, 39, WALL_GLYPH, WALL_COLOUR}, WALL_RIGHT{12, 41, WALL_GLYPH, WALL_COLOUR},
      GEM_ABOVE{11, 40, CRYSTAL_GLYPH, CRYSTAL_COLOUR}, GEM_BELOW{13, 40, CRYSTAL_GLYPH, CRYSTAL_COLOUR},
      GEM_LEFT{12, 39, CRYSTAL_GLYPH, CRYSTAL_COLOUR}, GEM_RIGHT{12, 41, CRYSTAL_GLYPH, CRYSTAL_COLOUR};
  struct Case {
    const char* name;
    int row, column;
    std::vector<Item> items;
    std::string key;
    int rowAfter, columnAfter;
    int taken;
  };
  const Case cases[] = {
      {"up", 12, 40, {}, "8", 11, 40, 0},
      {"down", 12, 40, {}, "2", 13, 40, 0},
      {"left", 12, 40, {}, "4", 12, 39, 0},
      {"right", 12, 40, {}, "6", 12, 41, 0},
      {"a letter moves up", 12, 40, {}, "q", 11, 40, 0},
      {"Enter moves up", 12, 40, {}, "\r", 11, 40, 0},
      {"Esc moves up", 12, 40, {}, "\x1b", 11, 40, 0},
      {"a cursor key moves up", 12, 40, {}, extendedKey(scan::DOWN), 11, 40, 0},
      {"wall above", 12, 40, {WALL_ABOVE}, "8", 12, 40, 0},
      {"wall below", 12, 40, {WALL_BELOW}, "2", 12, 40, 0},
      {"wall left", 12, 40, {WALL_LEFT}, "4", 12, 40, 0},
      {"wall right", 12, 40, {WALL_RIGHT}, "6", 12, 40, 0},
      {"crystal above", 12, 40, {GEM_ABOVE}, "8", 11, 40, 1},
      {"crystal below", 12, 40, {GEM_BELOW}, "2", 13, 40, 1},
      {"crystal left", 12, 40, {GEM_LEFT}, "4", 12, 39, 1},
      {"crystal right", 12, 40, {GEM_RIGHT}, "6", 12, 41, 1},
      {"top edge", 1, 40, {}, "8", 1, 40, 0},
      {"bottom edge, above the status line", 29, 5, {}, "2", 29, 5, 0},
      {"left edge", 12, 1, {}, "4", 12, 1, 0},
      {"right edge, column 80 empty", 12, 79, {}, "6", 12, 79, 0},
      {"right edge, wall in column 80", 12, 79, {{12, 80, WALL_GLYPH, WALL_COLOUR}}, "6", 12, 79, 0},
  };
  for (const Case& c : cases) {
    HeadlessHost h;
    Console k(h);
    h.setIdleLimit(0.5);
    k.setScreenMode(GRAPHICS_640x480);
    for (const Item& i : c.items) {
      k.setColours(i.colour);
      k.moveCursor(i.row, i.column);
      k.writeText(Console::charText(i.glyph));
    }
    // A crystal out of reach keeps the loop going until the keys run out.
    k.setColours(CRYSTAL_COLOUR);
    k.moveCursor(1, 1);
    k.writeText(Console::charText(CRYSTAL_GLYPH));
    PlayState s;
    s.personRow = static_cast<float>(c.row);
    s.personColumn = static_cast<float>(c.column);
    h.keyAt(0.1, c.key);
    EXPECT_THROW(runPlayLoop(k, setup, s), HostStop) << c.name;
    EXPECT_EQ(s.personRow, c.rowAfter) << c.name;
    EXPECT_EQ(s.personColumn, c.columnAfter) << c.name;
    EXPECT_EQ(s.crystalsTaken, c.taken) << c.name;
    // The person stands where it went; the cell it left is blank.
    EXPECT_EQ(k.screen().graphicsCell(c.rowAfter, c.columnAfter).code, PLAYER_GLYPH) << c.name;
    if (c.rowAfter != c.row || c.columnAfter != c.column) {
      EXPECT_EQ(k.screen().graphicsCell(c.row, c.column).code, ' ') << c.name;
    }
    if (c.taken) {
      EXPECT_EQ(screenRow(k.screen(), 30), "   Crystals:   1") << c.name;
      ASSERT_EQ(h.sounds().size(), 1u) << c.name;
      EXPECT_EQ(h.sounds()[0].frequency, 800);
      EXPECT_NEAR(h.sounds()[0].seconds, 1 / 18.2, 1e-9);
    }
  }
}

TEST_F(PlayLoop, NoKeyOnlyRedrawsThePerson) {
  put(1, 1, CRYSTAL_GLYPH, CRYSTAL_COLOUR);
  const float clock = con.clockSeconds();
  EXPECT_FALSE(play());
  EXPECT_EQ(state.personRow, 12);
  EXPECT_EQ(state.crystalsTaken, 0);
  EXPECT_EQ(state.endClock, 0);
  EXPECT_EQ(con.screen().graphicsCell(12, 40).code, PLAYER_GLYPH);
  EXPECT_EQ(con.screen().graphicsCell(12, 40).fg, PLAYER_COLOUR);
  EXPECT_GT(con.clockSeconds(), clock);  // time went by, nothing else
}

TEST_F(PlayLoop, ThePassAfterTheLastPickUpEndsBeforeThePersonIsDrawn) {
  setup.crystalCount = 1;
  put(11, 40, CRYSTAL_GLYPH, CRYSTAL_COLOUR);
  put(5, 5, CRYSTAL_GLYPH, CRYSTAL_COLOUR);  // still on the board: the count ends the game
  host.keyAt(1.0, "8");
  host.keyAt(1.0, "2");  // taken by the ending pass and discarded
  host.keyAt(1.0, "2");
  EXPECT_TRUE(play());
  EXPECT_EQ(state.crystalsTaken, 1);
  EXPECT_EQ(con.screen().graphicsCell(11, 40).code, CRYSTAL_GLYPH);  // the last crystal still shows
  EXPECT_EQ(state.personRow, 11);
  EXPECT_EQ(state.endClock, clockReading(12 * 3600 + 1.0));
  EXPECT_EQ(con.keys().size(), 1u);  // one key polled and dropped, one left
}

TEST_F(PlayLoop, ABreakDuringPlayIsNoKeyAndIsNotKeptForTheNextLine) {
  setup.crystalCount = 1;
  put(11, 40, CRYSTAL_GLYPH, CRYSTAL_COLOUR);
  host.breakAt(0.5);
  host.keyAt(1.0, "8");
  EXPECT_TRUE(play());
  EXPECT_EQ(state.crystalsTaken, 1);
  // The result's line input, as the games ask next, takes its reply.
  host.type("abc\r", 0.5);
  EXPECT_EQ(con.readLine("", QUESTION_MARK, KIND_TEXT), "abc");
  for (int row = 1; row <= 30; ++row) EXPECT_EQ(screenRow(con.screen(), row).find("*Break*"), std::string::npos) << row;
}

TEST_F(PlayLoop, KeysTypedQuicklyAreCarriedOutInOrder) {
  setup.crystalCount = 3;
  put(11, 40, CRYSTAL_GLYPH, CRYSTAL_COLOUR);
  put(11, 39, CRYSTAL_GLYPH, CRYSTAL_COLOUR);
  put(12, 39, CRYSTAL_GLYPH, CRYSTAL_COLOUR);
  host.typeAt(1.0, "842", 0.001);  // faster than the pick-up tones
  EXPECT_TRUE(play());
  EXPECT_EQ(state.crystalsTaken, 3);
  EXPECT_EQ(screenRow(con.screen(), 30), "   Crystals:   3");
  EXPECT_EQ(host.sounds().size(), 3u);
  // Each pick-up after the first waited for the tone before it.
  EXPECT_NEAR(host.sounds()[2].start - host.sounds()[1].start, 1 / 18.2, 1e-6);
}

TEST_F(PlayLoop, GameEndsWhenNoCrystalIsLeftToTake) {
  struct Case {
    const char* name;
    float count;
  } cases[] = {{"more counted than placed", 5}, {"negative", -2}, {"fractional", 1.5f}};
  for (const Case& c : cases) {
    HeadlessHost h;
    Console k(h);
    h.setIdleLimit(0.5);
    k.setScreenMode(GRAPHICS_640x480);
    k.setColours(CRYSTAL_COLOUR);
    k.moveCursor(11, 40);
    k.writeText(Console::charText(CRYSTAL_GLYPH));
    GameSetup g = setup;
    g.crystalCount = c.count;
    PlayState s;
    h.keyAt(1.0, "8");
    runPlayLoop(k, g, s);  // returns: no HostStop
    EXPECT_EQ(s.crystalsTaken, 1) << c.name;
    EXPECT_GT(s.endClock, 0) << c.name;
  }
}

TEST_F(PlayLoop, ACrystalUnderTheStartCellIsPaintedOver) {
  setup.crystalCount = 1;
  put(12, 40, CRYSTAL_GLYPH, CRYSTAL_COLOUR);
  EXPECT_TRUE(play());  // nothing left to take: the game ends on its own
  EXPECT_EQ(state.crystalsTaken, 0);
}

// On a board kept with a crystal out of reach the game ends once the last
// crystal in reach is taken; on any other board the count decides.
TEST_F(PlayLoop, AKeptBoardEndsWhenNothingInReachIsLeft) {
  for (const bool kept : {true, false}) {
    HeadlessHost h;
    Console k(h);
    h.setIdleLimit(0.5);
    k.setScreenMode(GRAPHICS_640x480);
    auto put = [&](int row, int column, int glyph, int colour) {
      k.setColours(colour);
      k.moveCursor(row, column);
      k.writeText(Console::charText(glyph));
    };
    put(11, 40, CRYSTAL_GLYPH, CRYSTAL_COLOUR);
    put(3, 3, CRYSTAL_GLYPH, CRYSTAL_COLOUR);  // walled in on all four sides
    for (const auto& [r, c] : {std::pair{2, 3}, {4, 3}, {3, 2}, {3, 4}}) put(r, c, WALL_GLYPH, WALL_COLOUR);
    PlayState s;
    s.someCrystalOutOfReach = kept;
    h.keyAt(0.1, "8");
    bool ended = true;
    try {
      runPlayLoop(k, setup, s);
    } catch (const HostStop&) {
      ended = false;
    }
    EXPECT_EQ(ended, kept) << kept;
    EXPECT_EQ(s.crystalsTaken, 1) << kept;
  }
}

// Whether a crystal lies in reach of the cell (row, column), by a plain
// search over the screen's pixels with the play loop's wall probes: the
// play loop's table must give the same answer after every move.
bool crystalInReachByPixels(Console& con, int row, int column) {
  struct Probe {
    int dx, dy, rowStep, columnStep;
  };
  const Probe probes[] = {{-2, -22, -1, 0}, {-5, 10, 1, 0}, {-15, -10, 0, -1}, {5, -10, 0, 1}};
  bool reached[30][80] = {};
  std::vector<std::pair<int, int>> todo{{row, column}};
  reached[row][column] = true;
  bool crystal = false;
  while (!todo.empty() && !crystal) {
    const auto [r, c] = todo.back();
    todo.pop_back();
    if (!(r == row && c == column))
      for (int y = 0; y < 16 && !crystal; ++y)
        for (int x = 0; x < 8 && !crystal; ++x)
          crystal = con.readPixel(8.0f * (c - 1) + x, 16.0f * (r - 1) + y) == CRYSTAL_COLOUR;
    for (const Probe& p : probes) {
      int nr = r, nc = c;
      if (con.readPixel(8.0f * c + p.dx, 16.0f * r + p.dy) != WALL_COLOUR) {
        nr += p.rowStep;
        nc += p.columnStep;
      }
      nr = std::clamp(nr, 1, 29);
      nc = std::clamp(nc, 1, 79);
      if (reached[nr][nc]) continue;
      reached[nr][nc] = true;
      todo.push_back({nr, nc});
    }
  }
  return crystal;
}

TEST(PlayLoopReach, TheLoopEndsExactlyWhenAPlainSearchFindsNoCrystalInReach) {
  // Crowded boards kept with crystals out of reach, and a long crystals'
  // name whose every pick-up scrolls the board: after every move the loop
  // goes on exactly while the plain search finds a crystal in reach.
  int ends = 0;
  for (std::uint32_t board = 1; board <= 8; ++board) {
    GameSetup setup{.wallCount = 600, .crystalCount = 40, .crystalColumnSpan = 77, .crystalRowSpan = 27,
                    .statusLabel = board % 2 ? std::string(100, 'x') : "", .statusStartText = ":       0",
                    .statusCounterPrefix = ":      "};
    setup.randomStart = board * 104729;
    HeadlessHost host;
    Console con(host);
    host.setIdleLimit(0.5);
    PlayState state;
    setUpBoard(con, setup, state);
    // A crystal walled in, and a count never reached: the loop can end only
    // when no crystal is left in reach.
    auto put = [&](int row, int column, int glyph, int colour) {
      con.setColours(colour);
      con.moveCursor(row, column);
      con.writeText(Console::charText(glyph));
    };
    for (const auto& [r, c] : {std::pair{4, 70}, {6, 70}, {5, 69}, {5, 71}}) put(r, c, WALL_GLYPH, WALL_COLOUR);
    put(5, 70, CRYSTAL_GLYPH, CRYSTAL_COLOUR);
    state.someCrystalOutOfReach = true;
    GameSetup endless = setup;
    endless.crystalCount = 1000;
    test::RouteFinder finder(con, 0.03);
    bool endDue = false;
    host.whenIdle = [&](HeadlessHost& h) {
      // Only the loop's polls, where the person is drawn (a pick-up's tone
      // waits mid-move too).
      const int row = static_cast<int>(state.personRow), column = static_cast<int>(state.personColumn);
      if (h.scriptLeft() > 0 || !(con.screen().graphicsCell(row, column) == GraphicsCell{PLAYER_GLYPH, PLAYER_COLOUR}))
        return;
      // At this poll the loop has judged the last move; it may wait for
      // another only while a crystal is in reach.
      EXPECT_FALSE(endDue) << "board " << board << ", step " << finder.steps() << ": the loop went on";
      endDue = !crystalInReachByPixels(con, row, column);
      finder.look(h);
    };
    bool ended = true;
    try {
      runPlayLoop(con, endless, state);
    } catch (const HostStop&) {
      ended = false;
    }
    const bool inReach =
        crystalInReachByPixels(con, static_cast<int>(state.personRow), static_cast<int>(state.personColumn));
    if (ended) {
      ++ends;
      EXPECT_FALSE(inReach) << "board " << board << ": ended with a crystal in reach";
    }
    EXPECT_GT(state.crystalsTaken, 5) << "board " << board;
  }
  EXPECT_EQ(ends, 8);
}

TEST(ElapsedSeconds, WholeSecondsRoundedDownAndAcrossMidnight) {
  struct Case {
    float start, end, seconds;
  } cases[] = {
      {100, 159.9f, 59}, {100, 100, 0}, {43200.5f, 43260.49f, 59}, {86390, 5, 15}, {86399.99f, 0, 0}, {0, 86399, 86399},
  };
  for (const Case& c : cases) {
    PlayState s;
    s.startClock = c.start;
    s.endClock = c.end;
    EXPECT_EQ(elapsedSecondsOf(s), c.seconds) << c.start << " " << c.end;
  }
}

}  // namespace
}  // namespace sq
