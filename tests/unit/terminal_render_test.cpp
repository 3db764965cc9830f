#include "platform/hosts/terminal/terminal_render.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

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

// A terminal of 30 rows that wraps at once (automatic margins without the
// delayed wrap): it takes CUP, ED, ICH and SGR (ignored) and one byte a
// character, and scrolls when a character is written in its bottom-right cell.
struct WrapAtOnceTerminal {
  std::vector<std::string> rows = std::vector<std::string>(30, std::string(80, ' '));
  int row = 0, column = 0, scrolls = 0;

  void feed(const std::string& bytes) {
    for (std::size_t i = 0; i < bytes.size(); ++i) {
      if (bytes[i] != '\x1b') {
        rows[row][column] = bytes[i];
        if (++column == 80) {
          column = 0;
          if (++row == 30) {
            rows.erase(rows.begin());
            rows.push_back(std::string(80, ' '));
            row = 29;
            ++scrolls;
          }
        }
        continue;
      }
      std::size_t end = i + 2;
      while (end < bytes.size() && !(bytes[end] >= '@' && bytes[end] <= '~')) ++end;
      const std::string params = bytes.substr(i + 2, end - i - 2);
      const char final = bytes[end];
      const int first = std::atoi(params.c_str());
      if (final == 'H') {
        row = std::max(first, 1) - 1;
        const auto semi = params.find(';');
        column = semi == std::string::npos ? 0 : std::max(std::atoi(params.c_str() + semi + 1), 1) - 1;
      } else if (final == 'J') {
        for (std::string& r : rows) r.assign(80, ' ');
      } else if (final == '@') {
        rows[row].insert(static_cast<std::size_t>(column), static_cast<std::size_t>(std::max(first, 1)), ' ');
        rows[row].resize(80);
      }
      i = end;
    }
  }
};

TEST(TerminalRender, TheBottomRightCellNeverScrollsATerminalThatWrapsAtOnce) {
  TerminalPicture board = blank();
  for (int c = 1; c <= 80; ++c) board.at(30, c).glyph = U'a' + static_cast<char32_t>(c % 26);
  board.at(1, 1).glyph = U'A';
  TerminalPicture moved = board;
  moved.at(30, 80).glyph = U'Z';
  struct Case {
    const char* name;
    int wrapRow;
    std::string insert;
    int scrolls;
    char bottomRight;  // as shown after both pictures
  } cases[] = {
      {"placed by insertion", 30, ESC + "[@", 0, 'Z'},
      {"left out without insertion", 30, "", 0, ' '},
      {"written in place it scrolls, once a picture", 0, "", 2, 'Z'},
  };
  for (const Case& c : cases) {
    TerminalStyle style{TerminalColours::sixteen};
    style.wrapRow = c.wrapRow;
    style.insertCharacter = c.insert;
    WrapAtOnceTerminal t;
    t.feed(renderTerminal(TerminalPicture{}, board, style));
    t.feed(renderTerminal(board, moved, style));
    EXPECT_EQ(t.scrolls, c.scrolls) << c.name;
    if (c.scrolls > 0) continue;
    EXPECT_EQ(t.rows[0][0], 'A') << c.name;
    EXPECT_EQ(t.rows[29].substr(0, 79), textOf(renderTerminal(TerminalPicture{}, board, TerminalStyle{})).substr(29 * 80, 79)) << c.name;
    EXPECT_EQ(t.rows[29][79], c.bottomRight) << c.name;
  }
}

// The Latin-1 set as the host would find it: a character is its own byte.
TerminalCharset latin1() {
  return singleByteCharset([](char32_t cp) { return cp < 0x100 ? std::string(1, static_cast<char>(cp)) : std::string(); },
                           [](unsigned char b) { return static_cast<char32_t>(b); });
}

TEST(TerminalRender, ACharsetOfOneByteGetsItsOwnBytesOrStandIns) {
  const TerminalCharset cs = latin1();
  struct Case { std::uint8_t code; std::string bytes; } cases[] = {
      {'A', "A"}, {0x82, "\xe9"}, {0x9B, "\xa2"}, {0xE1, "\xdf"},  // é ¢ ß: Latin-1's own
      {0xDB, "#"}, {0xB1, "#"}, {15, "*"}, {2, "@"}, {1, "@"},        // the board's glyphs
      {0xC4, "-"}, {0xB3, "|"}, {0xC9, "+"}, {3, "?"}, {0xE0, "?"},   // box drawing; the rest
  };
  for (const Case& c : cases) EXPECT_EQ(cs.glyphBytes[c.code], c.bytes) << static_cast<int>(c.code);
  // A set whose byte for a glyph is a C1 code there (as KOI8-R's 0x95 for
  // the full block) shows the stand-in instead.
  const TerminalCharset koi = singleByteCharset(
      [](char32_t cp) { return cp == U'\u2588' ? std::string("\x95") : std::string(); }, [](unsigned char) { return U'\0'; });
  EXPECT_EQ(koi.glyphBytes[0xDB], "#");
  // Every code, in every colour mode, reaches a Latin-1 terminal as no control byte.
  Screen s;
  s.setMode(GRAPHICS_640x480);
  for (int code = 0; code < 256; ++code) s.putGlyph(static_cast<std::uint8_t>(code));
  TerminalStyle style{TerminalColours::direct};
  style.charset = cs;
  const std::string text = textOf(renderTerminal(TerminalPicture{}, terminalPicture(s), style));
  EXPECT_TRUE(noControlBytes(text));
  EXPECT_EQ(text.substr(0, 4), " @@?");
}

TEST(TerminalRender, TheNoticeIsPlainTextCutToFit) {
  const TerminalStyle style{TerminalColours::sixteen, "", "", "<hide>"};
  EXPECT_EQ(renderNotice("Please enlarge\x1b]0;x", 12, style), ESC + "[0m" + ESC + "[H" + ESC + "[2J<hide>Please enla");
  EXPECT_EQ(renderNotice("a\x07" "b", 80, style), ESC + "[0m" + ESC + "[H" + ESC + "[2J<hide>a?b");
}

}  // namespace
}  // namespace sq
