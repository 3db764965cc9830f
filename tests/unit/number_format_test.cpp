#include "platform/console/number_format.h"

#include <gtest/gtest.h>

namespace sq {
namespace {

struct Case {
  float value;
  const char* text;
};

// The console's own layout: a sign position, then at most 7 significant
// digits; plain while every digit place fits in 7, exponents beyond.
const Case CASES[] = {
    {0, " 0"},
    {1, " 1"},
    {37, " 37"},
    {100, " 100"},
    {3000000, " 3000000"},
    {9999999, " 9999999"},
    {-5, "-5"},
    {-0.0f, " 0"},
    {0.5f, " .5"},
    {-0.25f, "-.25"},
    {15.5f, " 15.5"},
    {123.4567f, " 123.4567"},
    {0.1f, " .1"},                  // 0.100000001... rounds to 7 digits
    {1.0f / 3, " .3333333"},
    {2.0f / 3, " .6666667"},        // rounding up in the 7th digit
    {1234567.5f, " 1234568"},       // an exact half rounds up ...
    {1234568.5f, " 1234569"},       // ... never to even
    {9999999.5f, " 1E+07"},         // carry into a new digit
    {12345678, " 1.234568E+07"},
    {10000000, " 1E+07"},
    {86400, " 86400"},
    {0.001f, " .001"},
    {0.0000001f, " .0000001"},      // the smallest plain fraction: 7 places
    {0.00000001f, " 1E-08"},
    {0.01234567f, " 1.234567E-02"}, // 8 places needed: exponent form
    {1e-20f, " 1E-20"},
    {3.4028235e38f, " 3.402823E+38"},
    {-1.5e-10f, "-1.5E-10"},
};

TEST(NumberFormat, Table) {
  for (const Case& c : CASES) EXPECT_EQ(formatNumber(c.value), c.text) << c.value;
}

TEST(NumberFormat, NumberTextAddsOneBlank) {
  EXPECT_EQ(numberText(20), " 20 ");
  EXPECT_EQ(numberText(-5), "-5 ");
}

}  // namespace
}  // namespace sq
