#include "platform/console/number_parse.h"

#include <gtest/gtest.h>

#include <cfloat>

namespace sq {
namespace {

constexpr auto OK = ParsedNumber::ok;
constexpr auto BAD = ParsedNumber::unusable;
constexpr auto OVER = ParsedNumber::overflow;

struct Case {
  const char* text;
  ParsedNumber::Status reply;  // as typed at a prompt
  ParsedNumber::Status item;   // as a text-file item
  double value;                // when ok
};

const Case CASES[] = {
    {"", OK, OK, 0},
    {"   ", OK, OK, 0},
    {"42", OK, OK, 42},
    {"  -7  ", OK, OK, -7},
    {"+3.5", OK, OK, 3.5},
    {"1 2 3", OK, OK, 123},         // blanks inside a number are ignored
    {"- 1 . 5", OK, OK, -1.5},
    {".5", OK, OK, 0.5},
    {"5.", OK, OK, 5},
    {"1E3", OK, OK, 1000},
    {"1e-2", OK, OK, 0.01},
    {"2D2", OK, OK, 200},           // D marks an exponent too
    {"2d+2", OK, OK, 200},
    {"1 E 2", OK, OK, 100},
    {"-", OK, OK, 0},               // a lone sign or point gives 0
    {".", OK, OK, 0},
    {"12abc", BAD, OK, 12},         // text after the number: refused at a prompt, ignored in a file
    {"abc", BAD, OK, 0},
    {"1.2.3", BAD, OK, 1.2},
    {"1,2", BAD, OK, 1},
    {"1E400", OVER, OVER, 0},       // beyond the double range
    {"-1E309", OVER, OVER, 0},
    {"1E-400", OK, OK, 0},          // underflow is zero, not an error
    {"\t5", BAD, OK, 5},            // tabs and line feeds are blanks only in files
    {"1\n2", BAD, OK, 12},
};

TEST(NumberParse, RepliesAndFileItems) {
  for (const Case& c : CASES) {
    const ParsedNumber reply = parseNumber(c.text, NumberSyntax::reply);
    const ParsedNumber item = parseNumber(c.text, NumberSyntax::item);
    EXPECT_EQ(reply.status, c.reply) << '"' << c.text << '"';
    EXPECT_EQ(item.status, c.item) << '"' << c.text << '"';
    if (c.reply == OK) {
      EXPECT_DOUBLE_EQ(reply.value, c.value) << c.text;
    }
    if (c.item == OK) {
      EXPECT_DOUBLE_EQ(item.value, c.value) << c.text;
    }
  }
}

TEST(NumberParse, SingleRange) {
  float f = 0;
  EXPECT_TRUE(toSingle(999.99997, f));
  EXPECT_EQ(f, 1000.0f);  // rounds to the nearest single
  EXPECT_TRUE(toSingle(3.4028235e38, f));
  EXPECT_EQ(f, FLT_MAX);
  EXPECT_FALSE(toSingle(1e39, f));
  EXPECT_FALSE(toSingle(-1e39, f));
}

}  // namespace
}  // namespace sq
