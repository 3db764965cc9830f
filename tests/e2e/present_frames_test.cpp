// No frame without the person, through the presenting policy's own frames:
// the whole program on a host that presents when the policy says so, at the
// points the hosts ask it (each pump, and after each wait), while
// the person makes thirty moves. Every picture it presents during play must
// show the person.
#include <gtest/gtest.h>

#include "e2e_support.h"
#include "game/game_setup.h"
#include "platform/present/present_policy.h"

namespace sq {
namespace {

constexpr double REFRESH = 1.0 / 60;
constexpr double NO_BLINK = 0;  // the blink changes no cell, so it cannot hide the person

class PresentingHost : public HeadlessHost {
 public:
  void attach(Screen& screen, KeyBuffer& keys, SoundQueue& sound) override {
    HeadlessHost::attach(screen, keys, sound);
    screen_ = &screen;
  }
  // The console's pump is a pass; the headless idle's own pump at its end is not.
  void pump() override {
    if (!waiting_) policy_.pass(passed_ = screen_->version(), false, now());
    HeadlessHost::pump();
    if (!waiting_) presentIfDue();
  }
  // A wait for the next event lasts, as in the terminal, no longer than the
  // policy lets it while a change waits for the next pass.
  void awaitEvent(double allowance) override {
    idle(std::min(allowance, std::max(policy_.waitLimit(now()), PresentPolicy::NEXT_PASS)));
  }
  void idle(double seconds) override {
    waiting_ = true;
    HeadlessHost::idle(seconds);
    waiting_ = false;
    presentIfDue();
  }

  int frames = 0;         // presented on the graphics screen
  int withoutPerson = 0;  // of those, how many lacked the person
  int personMoves = 0;    // frames that showed the person on another cell

 private:
  // Only a screen a pass has seen, as the terminal host shows it.
  void presentIfDue() {
    if (screen_->version() != passed_ || !policy_.due(now())) return;
    policy_.presented(now());
    if (screen_->mode() != GRAPHICS_640x480) return;
    int at = -1;
    for (int r = 1; r < Screen::GRAPHICS_ROWS && at < 0; ++r)
      for (int c = 1; c <= Screen::COLUMNS; ++c)
        if (screen_->graphicsCell(r, c).code == PLAYER_GLYPH) at = r * 100 + c;
    ++frames;
    if (at < 0) ++withoutPerson;
    if (at >= 0 && at != lastAt_) ++personMoves;
    if (at >= 0) lastAt_ = at;
  }

  Screen* screen_ = nullptr;
  bool waiting_ = false;
  std::uint64_t passed_ = 0;
  PresentPolicy policy_{REFRESH, NO_BLINK, 0};
  int lastAt_ = -1;
};

TEST(PresentFrames, NoFrameDuringPlayLacksThePerson) {
  // Moves as a held key gives them, and a burst typed faster than a refresh.
  for (const double gap : {0.05, 0.004}) {
    test::enterScratchDirectory();
    PresentingHost host;
    Console con(host);
    host.keyAt(0, " ");
    host.keyAt(3, "P");
    for (int i = 0; i < 30; ++i) host.keyAt(3.5 + gap * i, std::string(1, "6428"[i % 4]));
    host.quitAt(5);
    const test::RunResult r = test::runWholeProgram(con);
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_GE(host.frames, gap > 0.01 ? 10 : 2) << gap;
    EXPECT_GE(host.personMoves, 2) << gap;
    EXPECT_EQ(host.withoutPerson, 0) << gap;
  }
}

// Crystals taken one right after another: the second pick-up waits for the
// first one's tone with the person erased, in the middle of its move. That
// half-drawn board is no pass of the game left at rest, and is never shown.
TEST(PresentFrames, NoFrameLacksThePersonWhileAPickUpWaitsForTheToneBefore) {
  test::enterScratchDirectory();
  PresentingHost host;
  Console con(host);
  bool placed = false;
  host.whenIdle = [&](HeadlessHost&) {
    if (placed || con.screen().mode() != GRAPHICS_640x480 || con.screen().graphicsCell(12, 40).code != PLAYER_GLYPH) return;
    placed = true;
    con.setColours(CRYSTAL_COLOUR);
    for (int c = 41; c <= 42; ++c) {  // two crystals on open cells right of the person
      con.moveCursor(12, c);
      con.writeText(Console::charText(CRYSTAL_GLYPH));
    }
  };
  host.keyAt(0, " ");
  host.keyAt(3, "P");
  host.typeAt(3.5, "66", 0.03);  // a held key repeats faster than a tone lasts
  host.quitAt(5);
  const test::RunResult r = test::runWholeProgram(con);
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_TRUE(placed);
  EXPECT_GE(host.personMoves, 2);
  EXPECT_EQ(host.withoutPerson, 0);
}

}  // namespace
}  // namespace sq
