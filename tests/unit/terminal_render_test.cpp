#include "platform/hosts/terminal/terminal_render.h"

#include <gtest/gtest.h>

#include <string>

namespace sq {
namespace {

const std::string ESC = "\x1b";

// A picture of the graphics screen's rows, blank but for what a case sets.
TerminalPicture blank(int rows = Screen::GRAPHICS_ROWS) {
  TerminalPicture p;
  p.rows = rows;
  return p;
}

// The bytes with every CSI sequence (ESC [ parameters final) taken out;
// fails when any other control byte is left.
std::string textOf(const std::string& bytes) {
  std::string text;
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    const auto b = static_cast<unsigned char>(bytes[i]);
    if (b == 0x1b) {
      EXPECT_LT(i + 1, bytes.size());
      EXPECT_EQ(bytes[i + 1], '[') << "not a CSI sequence at " << i;
      i += 2;
      while (i < bytes.size() && (bytes[i] == ';' || bytes[i] == '?' || (bytes[i] >= '0' && bytes[i] <= '9'))) ++i;
      EXPECT_LT(i, bytes.size());
      continue;
    }
    EXPECT_TRUE(b >= 0x20 && b != 0x7f) << "control byte " << static_cast<int>(b) << " at " << i;
    text += bytes[i];
  }
  return text;
}

TEST(TerminalRender, OnlyTheCellsThatChangedAreSent) {
  const TerminalStyle style{TerminalColours::sixteen};
  struct Case {
    const char* what;
    void (*change)(TerminalPicture&);
    std::string bytes;
  } cases[] = {
      {"nothing changed", [](TerminalPicture&) {}, ""},
      {"one cell", [](TerminalPicture& p) { p.at(12, 40) = {U'\u263B', 14, 0}; },
       ESC + "[12;40H" + ESC + "[0;93;40m" + "\u263B"},
      {"two cells side by side: one move, one colour",
       [](TerminalPicture& p) { p.at(3, 1) = p.at(3, 2) = {U'#', 2, 0}; }, ESC + "[3;1H" + ESC + "[0;32;40m##"},
      {"two cells apart, each its colour",
       [](TerminalPicture& p) {
         p.at(1, 80) = {U'a', 15, 1};
         p.at(2, 1) = {U'b', 7, 0};
       },
       // After the last column the cursor's place is not trusted: the next cell is moved to.
       ESC + "[1;80H" + ESC + "[0;97;44ma" + ESC + "[2;1H" + ESC + "[0;37;40mb"},
      {"a character that is not printable goes out as ?", [](TerminalPicture& p) { p.at(5, 5).glyph = U'\x9b'; },
       ESC + "[5;5H" + ESC + "[0;37;40m?"},
      {"the line-input cursor shown",
       [](TerminalPicture& p) {
         p.cursor = TerminalCursor::normal;
         p.cursorRow = 5;
         p.cursorColumn = 2;
       },
       ESC + "[5;2H" + ESC + "[?25h"},
  };
  for (const Case& c : cases) {
    TerminalPicture after = blank();
    c.change(after);
    EXPECT_EQ(renderTerminal(blank(), after, style), c.bytes) << c.what;
  }
}

TEST(TerminalRender, ColoursInEachMode) {
  const TerminalCell cell{U'x', 14, 1, true};  // blinking yellow on blue
  struct Case {
    TerminalColours colours;
    std::string sgr;
  } cases[] = {
      {TerminalColours::direct, ESC + "[0;5;38;2;255;255;85;48;2;0;0;170m"},
      {TerminalColours::palette, ESC + "[0;5;93;44m"},
      {TerminalColours::sixteen, ESC + "[0;5;93;44m"},
      {TerminalColours::eight, ESC + "[0;5;1;33;44m"},  // yellow is brown made bright
      {TerminalColours::none, ESC + "[0;5;1m"},
  };
  for (const Case& c : cases) {
    TerminalPicture after = blank();
    after.at(1, 1) = cell;
    EXPECT_EQ(renderTerminal(blank(), after, TerminalStyle{c.colours}), ESC + "[1;1H" + c.sgr + "x")
        << static_cast<int>(c.colours);
  }
}

TEST(TerminalRender, TheCursorFollowsTheLineInput) {
  TerminalStyle style{TerminalColours::sixteen, "<show>", "<insert>", "<hide>"};
  TerminalPicture typing = blank(Screen::TEXT_ROWS);
  typing.cursor = TerminalCursor::normal;
  typing.cursorRow = 6;
  typing.cursorColumn = 3;
  TerminalPicture typed = typing;
  typed.at(6, 3) = {U'7', 7, 0};
  typed.cursorColumn = 4;
  // The glyph leaves the cursor where the reply goes on: no move after it.
  EXPECT_EQ(renderTerminal(typing, typed, style), ESC + "[6;3H" + ESC + "[0;37;40m7");
  TerminalPicture inserting = typed;
  inserting.cursor = TerminalCursor::insert;
  EXPECT_EQ(renderTerminal(typed, inserting, style), "<insert>");
  TerminalPicture done = inserting;
  done.cursor = TerminalCursor::hidden;
  EXPECT_EQ(renderTerminal(inserting, done, style), "<hide>");
}

TEST(TerminalRender, AnUnknownTerminalIsClearedAndDrawnWhole) {
  Screen s;
  s.writeText("Hello");
  const TerminalPicture p = terminalPicture(s);
  const std::string bytes = renderTerminal(TerminalPicture{}, p, TerminalStyle{TerminalColours::eight});
  EXPECT_EQ(bytes.rfind(ESC + "[0m" + ESC + "[H" + ESC + "[2J" + ESC + "[1;1H" + ESC + "[0;37;40mHello", 0), 0u);
  EXPECT_EQ(textOf(bytes).substr(0, 80), "Hello" + std::string(75, ' '));
  EXPECT_EQ(textOf(bytes).size(), 80u * Screen::TEXT_ROWS);
  EXPECT_EQ(bytes.substr(bytes.size() - 6), ESC + "[?25l");  // no line input: the cursor hidden
  // A picture of other rows (the other screen) is drawn whole as well.
  EXPECT_EQ(renderTerminal(p, blank(), TerminalStyle{}).rfind(ESC + "[0m" + ESC + "[H" + ESC + "[2J", 0), 0u);
}

TEST(TerminalRender, EveryCodeOnEitherScreenGoesOutAsPrintableText) {
  for (const ScreenMode mode : {TEXT_80x25, GRAPHICS_640x480}) {
    Screen s;
    s.setMode(mode);
    for (int code = 0; code < 256; ++code) {
      s.setForeground(code % 16);
      s.putGlyph(static_cast<std::uint8_t>(code));
    }
    for (const TerminalColours colours : {TerminalColours::none, TerminalColours::eight, TerminalColours::sixteen,
                                          TerminalColours::palette, TerminalColours::direct}) {
      const std::string text = textOf(renderTerminal(TerminalPicture{}, terminalPicture(s), TerminalStyle{colours}));
      EXPECT_EQ(text.rfind(" \u263A\u263B", 0), 0u) << static_cast<int>(mode);
    }
  }
}

TEST(TerminalRender, TheNoticeIsPlainTextCutToFit) {
  const TerminalStyle style{TerminalColours::sixteen, "", "", "<hide>"};
  EXPECT_EQ(renderNotice("Please enlarge\x1b]0;x", 12, style), ESC + "[0m" + ESC + "[H" + ESC + "[2J<hide>Please enla");
  EXPECT_EQ(renderNotice("a\x07" "b", 80, style), ESC + "[0m" + ESC + "[H" + ESC + "[2J<hide>a?b");
}

}  // namespace
}  // namespace sq
