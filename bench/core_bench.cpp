// The console's hot operations and the play loop, on the headless host.
#include <benchmark/benchmark.h>

#include "game/board.h"
#include "platform/console/console.h"
#include "platform/hosts/headless/headless_host.h"

namespace {

using namespace sq;

// The column's two low bits choose colour and glyph separately, so four neighbouring columns cover
// every pairing: column 1 takes the wall colour with 0x0f, column 2 the crystal colour with 0xdb.
void graphicsCharacterWrite(benchmark::State& state) {
  HeadlessHost host;
  Console con(host);
  con.setScreenMode(GRAPHICS_640x480);
  int column = 1;
  for (auto _ : state) {
    con.moveCursor(12, column);
    con.setColours(column & 1 ? WALL_COLOUR : CRYSTAL_COLOUR);
    con.writeText(column & 2 ? "\xdb" : "\x0f");
    // Column 80 gives 80 % 80 + 1 = 1, so the cursor stays within 1 to 80.
    column = column % 80 + 1;
  }
}
BENCHMARK(graphicsCharacterWrite);

void readPixel(benchmark::State& state) {
  HeadlessHost host;
  Console con(host);
  con.setScreenMode(GRAPHICS_640x480);
  float x = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(con.readPixel(x, 200));
    // Wraps after 639, the last pixel column of the 640-wide screen.
    x = x >= 639 ? 0 : x + 1;
  }
}
BENCHMARK(readPixel);

void emptyPollKey(benchmark::State& state) {
  HeadlessHost host;
  host.setIdleLimit(1e300);
  Console con(host);
  for (auto _ : state) benchmark::DoNotOptimize(con.pollKey());
}
BENCHMARK(emptyPollKey);

// Runs the play loop for `passes` passes on an empty board (one crystal far
// away keeps it going), with a key every pass or none at all.
void playLoopPasses(benchmark::State& state, bool moving) {
  constexpr int PASSES = 20000;
  for (auto _ : state) {
    state.PauseTiming();
    HeadlessHost host;
    Console con(host);
    con.setScreenMode(GRAPHICS_640x480);
    con.setColours(CRYSTAL_COLOUR);
    con.moveCursor(1, 1);
    con.writeText("\x0f");
    if (moving) {
      std::string keys;
      // Makes 10000 pairs, 20000 keys in all; each 2 undoes the 8 before it, so the person stays
      // within two neighbouring rows.
      for (int i = 0; i < PASSES / 2; ++i) keys += "82";
      host.typeAt(0.001, keys, 0.001);
    }
    host.setIdleLimit(moving ? 0 : PASSES * 0.001);
    PlayState play;
    state.ResumeTiming();
    // The crystal in the corner is never taken, so the loop does not return by itself; the host's
    // HostStop ends it.
    try {
      runPlayLoop(con, STANDARD_SETUP, play);
    } catch (const HostStop&) {
    }
  }
  // Counts passes rather than whole runs, so the reported rate is per pass.
  state.SetItemsProcessed(state.iterations() * PASSES);
}
void playLoopPassWithoutKey(benchmark::State& state) { playLoopPasses(state, false); }
void playLoopMove(benchmark::State& state) { playLoopPasses(state, true); }
BENCHMARK(playLoopPassWithoutKey)->Unit(benchmark::kMillisecond);
BENCHMARK(playLoopMove)->Unit(benchmark::kMillisecond);

}  // namespace
