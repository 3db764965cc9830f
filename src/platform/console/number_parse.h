// Reading a decimal number typed at a prompt or stored in a text file.
#pragma once
#include <string_view>

namespace sq {

enum class NumberSyntax {
  reply,  // a line typed at readLine: only blanks may follow the number
  item,   // an item of a text file: tabs and line feeds count as blanks, the rest is ignored
};

struct ParsedNumber {
  enum Status { ok, unusable, overflow } status;
  double value;  // 0 unless ok
};

// An optional sign, digits with at most one point, an optional exponent
// (E or D, either case, with an optional sign). Blanks inside the number are
// ignored, so "1 2" is 12. Text with no digits gives 0. A value beyond the
// double range is an overflow.
ParsedNumber parseNumber(std::string_view text, NumberSyntax syntax);

// The value converted to single precision; false when it lies beyond the
// single range (about 3.4E+38), which a float cannot hold.
bool toSingle(double value, float& out);

}  // namespace sq
