// Title, menu and help, as the player sees them.
#include <gtest/gtest.h>

#include "app/program_flow.h"
#include "e2e_support.h"
#include "platform/hosts/headless/screen_capture.h"

namespace sq {
namespace {

class ProgramFlow : public ::testing::Test {
 protected:
  HeadlessHost host;
  // Built on host, so it must stay declared after it.
  Console con{host};
  std::string row(int r) const { return screenRow(con.screen(), r); }
  std::string colours(int r) const { return colourRow(con.screen(), r); }
};

TEST_F(ProgramFlow, TitleScreenJingleAndAnyKey) {
  // The key comes before the jingle ends and must be kept: it satisfies the wait at 2.5 s with no
  // second key.
  host.keyAt(1.0, extendedKey(scan::F1));  // pressed during the jingle, even an extended key
  showTitle(con);
  EXPECT_NEAR(host.now(), 2.5, 0.01);  // the wait ends as soon as the jingle is over
  EXPECT_EQ(row(10), std::string(34, ' ') + "Shimmerquestling!");
  EXPECT_EQ(colours(10), std::string(34, '7') + std::string(17, '4'));
  EXPECT_EQ(row(11), std::string(41, ' ') + "2");
  // 30 is yellow, 14, plus 16 for blinking.
  EXPECT_EQ(con.screen().textCell(11, 42).fg, 30);  // blinking yellow
  EXPECT_EQ(row(16).substr(0, 29), std::string(29, ' '));
  EXPECT_GT(row(16).size(), 30u);
  EXPECT_EQ(con.screen().textCell(16, 30).fg, 5);
  for (int r : {1, 2, 3, 9, 12, 15, 17, 25}) EXPECT_EQ(row(r), "") << r;
  // Five notes fill ten queue entries; the notes sit at the even indices, and the loop below
  // checks only those.
  ASSERT_EQ(host.sounds().size(), 10u);
  const int notes[] = {1047, 1175, 1319, 1568, 1047};
  for (int i = 0; i < 5; ++i) EXPECT_EQ(host.sounds()[2 * i].frequency, notes[i]);
  // The title must hand back grey on black, or later text would take on its colours.
  EXPECT_EQ(con.screen().foreground(), 7);
  EXPECT_EQ(con.screen().background(), 0);
}

TEST_F(ProgramFlow, TheTitleKeyNeverChoosesAndTheMenuWaitsUndrawn) {
  // Had this key reached the menu, it would have started a game and the screen would not end in
  // text mode.
  host.keyAt(0.5, "P");  // only ends the title wait
  std::uint64_t seen = 0;
  int idleLooks = 0;
  bool redrawnWhileIdle = false;
  host.whenIdle = [&](HeadlessHost&) {
    // Looks before 3 s are skipped, so the title and the first drawing of the menu do not count as
    // redraws.
    if (host.now() < 3) return;
    if (seen && con.screen().version() != seen) redrawnWhileIdle = true;
    seen = con.screen().version();
    ++idleLooks;
  };
  // No key answers the menu, so the idle limit is what ends this run, and stopped is the expected
  // result.
  host.setIdleLimit(2);
  const auto r = test::runWholeProgram(con);
  EXPECT_TRUE(r.stopped);
  EXPECT_EQ(con.screen().mode(), TEXT_80x25);
  EXPECT_EQ(row(1), "Would you like to play Shimmerquestling! or make your own world[P or M]");
  EXPECT_EQ(row(2), "Need help? Type H");
  EXPECT_EQ(colours(1), std::string(71, '7'));
  // Without many looks, finding no redraw would prove nothing.
  EXPECT_GT(idleLooks, 100);
  EXPECT_FALSE(redrawnWhileIdle);
}

TEST_F(ProgramFlow, OtherKeysRedrawTheMenuOncePerKey) {
  host.keyAt(0, " ");
  int redraws = 0;
  std::uint64_t last = 0;
  host.whenIdle = [&](HeadlessHost&) {
    if (last && con.screen().version() != last) ++redraws;
    last = con.screen().version();
  };
  // Half a second between keys leaves room for idle looks, so each redraw is seen apart from the
  // next.
  host.typeAt(3, "xQ9\r\x1b", 0.5);
  host.keyAt(6, extendedKey(scan::UP));
  host.setIdleLimit(1);
  EXPECT_TRUE(test::runWholeProgram(con).stopped);
  // Five typed characters (x, Q, 9, Enter, Escape) and the Up key make six.
  EXPECT_EQ(redraws, 6);
  EXPECT_EQ(row(2), "Need help? Type H");
}

TEST_F(ProgramFlow, HelpScreenAndBackToTheMenu) {
  for (const char* key : {"h", "H"}) {
    // Each key gets its own host and console; the fixture's pair stays unused for the run after
    // the loop.
    HeadlessHost h;
    Console c(h);
    h.keyAt(0, " ");
    h.keyAt(3, key);
    h.setIdleLimit(1);
    EXPECT_TRUE(test::runWholeProgram(c).stopped);
    // The first row is exactly 80 characters, the full screen width, which is why a word breaks
    // off there and goes on in row 2.
    const std::vector<std::string> help = {
        "To make the person move use these keys: 6= right 4=left 8=up 2=dwn. Note, Numl-o",
        "ck must be on at all times.",
        " The object of the game is to get all the crystals in the least amount",
        " of time. For two player only one person plays at a time. Try to score",
        " in less time than the other player.",
        "?",
    };
    for (std::size_t i = 0; i < help.size(); ++i) EXPECT_EQ(screenRow(c.screen(), int(i) + 1), help[i]) << key << i;
    EXPECT_EQ(c.screen().row(), 6);
    EXPECT_EQ(c.screen().column(), 3);  // after "? "
  }
  // A refused reply is asked for again; then any reply returns to a fresh menu.
  host.keyAt(0, " ");
  host.keyAt(3, "h");
  // The reply with the comma is the refused one; the bare Enter a second later is accepted.
  host.typeAt(4, "a,b\r");
  host.typeAt(5, "\r");
  host.setIdleLimit(1);
  EXPECT_TRUE(test::runWholeProgram(con).stopped);
  EXPECT_EQ(row(1), "Would you like to play Shimmerquestling! or make your own world[P or M]");
  // Help has text in row 3 and the menu does not, so an empty row shows that the screen was
  // cleared.
  EXPECT_EQ(row(3), "");
}

}  // namespace
}  // namespace sq
