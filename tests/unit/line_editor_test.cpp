/*
 * Feeds keys one at a time to a line editor and checks the text, the cursor and the outcome each
 * key reports. The editing cases are a table replayed through a new editor per row. The last two
 * tests leave the editor out and check how a finished line becomes a text or a number.
 */
#include "platform/console/line_editor.h"

#include <gtest/gtest.h>

#include <vector>

#include "platform/console/key_buffer.h"

namespace sq {
namespace {

// CASES copies these strings while it is being built, so they must stay above it: globals in one
// source file are initialised from top to bottom.
const std::string LEFT = extendedKey(scan::LEFT), RIGHT = extendedKey(scan::RIGHT), HOME = extendedKey(scan::HOME),
                  END = extendedKey(scan::END), DEL = extendedKey(scan::DELETE_KEY), INS = extendedKey(scan::INSERT),
                  CLEFT = extendedKey(scan::CTRL_LEFT), CRIGHT = extendedKey(scan::CTRL_RIGHT),
                  CEND = extendedKey(scan::CTRL_END), UP = extendedKey(scan::UP);

struct Case {
  const char* name;
  std::vector<std::string> keys;
  const char* text;
  // Counted from 0, so 3 after "abc" is the place behind the last character.
  std::size_t cursor;
};

// In the insert row, LEFT moves the cursor of "ac" from 2 to 1, and "b" goes in there: "abc",
// cursor 2. In the first tab row the cursor goes from 2 to 8 over six blanks, and "c" leaves it at
// 9.
const Case CASES[] = {
    {"typing", {"a", "b", "c"}, "abc", 3},
    {"overwrite is the start mode", {"a", "b", "c", HOME, "X"}, "Xbc", 1},
    {"insert mode", {"a", "c", LEFT, INS, "b"}, "abc", 2},
    {"backspace", {"a", "b", "c", "\b"}, "ab", 2},
    {"backspace at the start", {"a", HOME, "\b"}, "a", 0},
    {"delete under the cursor", {"a", "b", "c", HOME, DEL}, "bc", 0},
    {"end", {"a", "b", HOME, END, "c"}, "abc", 3},
    {"right stops at the end", {"a", RIGHT, RIGHT}, "a", 1},
    {"escape erases the line", {"a", "b", "\x1b", "c"}, "c", 1},
    {"ctrl+end deletes to the end", {"a", "b", "c", "d", LEFT, LEFT, CEND}, "ab", 2},
    {"ctrl+left by words", {"o", "n", "e", " ", "t", "w", "o", CLEFT}, "one two", 4},
    {"ctrl+left twice", {"o", "n", "e", " ", "t", "w", "o", CLEFT, CLEFT}, "one two", 0},
    {"ctrl+right by words", {"o", "n", "e", " ", "t", "w", "o", HOME, CRIGHT}, "one two", 4},
    {"tab to the next multiple of 8", {"a", "b", "\t", "c"}, "ab      c", 9},
    {"tab from a stop", {"\t", "\t"}, "                ", 16},
};

TEST(LineEditor, Editing) {
  for (const Case& c : CASES) {
    LineEditor e;
    for (const std::string& k : c.keys) e.apply(k);
    EXPECT_EQ(e.text(), c.text) << c.name;
    EXPECT_EQ(e.cursor(), c.cursor) << c.name;
  }
}

TEST(LineEditor, OutcomesOfSpecialKeys) {
  LineEditor e;
  EXPECT_EQ(e.apply("\r"), LineEditor::Outcome::enter);
  EXPECT_EQ(e.apply("\x03"), LineEditor::Outcome::brk);
  EXPECT_EQ(e.apply(UP), LineEditor::Outcome::bell);
  EXPECT_EQ(e.apply(extendedKey(scan::PAGE_DOWN)), LineEditor::Outcome::bell);
  EXPECT_EQ(e.apply("\x01"), LineEditor::Outcome::bell);
  EXPECT_EQ(e.text(), "");
}

TEST(LineEditor, HoldsAtMost255Characters) {
  LineEditor e;
  for (int i = 0; i < 255; ++i) ASSERT_EQ(e.apply("x"), LineEditor::Outcome::edited);
  EXPECT_EQ(e.apply("y"), LineEditor::Outcome::bell);
  // A tab from column 255 would need to reach 256, past the limit.
  EXPECT_EQ(e.apply("\t"), LineEditor::Outcome::bell);
  e.apply(HOME);
  EXPECT_EQ(e.apply("o"), LineEditor::Outcome::edited);  // overwriting does not grow the line
  EXPECT_EQ(e.text().size(), 255u);
  EXPECT_EQ(e.text()[0], 'o');
}

// nullopt means the reply is refused, which differs from an accepted empty text. A comma is text
// only inside quotes, and so are outer blanks.
TEST(LineEditor, TextReplies) {
  struct T {
    const char* line;
    std::optional<std::string> text;
  } cases[] = {
      {"", ""},
      {"   ", ""},
      {"  Ruby  ", "Ruby"},
      {"red gems", "red gems"},
      {"a,b", std::nullopt},
      {"\"a,b\"", "a,b"},
      {"  \" spaced \"  ", " spaced "},
      {"\"open", "open"},
      {"\"a\" b", std::nullopt},
  };
  for (const T& c : cases) EXPECT_EQ(convertTextReply(c.line), c.text) << c.line;
}

TEST(LineEditor, NumberRepliesOverflowBeyondTheSingleRange) {
  float v = 0;
  EXPECT_EQ(convertNumberReply("1E39", v).status, ParsedNumber::overflow);
  // Singles just below 1000 are about 0.00006 apart, and this value is less than half a step away,
  // so it rounds up.
  EXPECT_EQ(convertNumberReply("999.99997", v).status, ParsedNumber::ok);
  EXPECT_EQ(v, 1000.0f);
}

}  // namespace
}  // namespace sq
