// The console number format: how every number reaches the screen and SCORES.DAT.
#pragma once
#include <string>

namespace sq {

// A sign position ("-" or a blank), then the value rounded to 7 significant
// digits (a half rounding up) with trailing zeros dropped: plain digits when
// the value fits in 7 digit places (".5", "123.4567", ".0000001"), otherwise
// the exponent form ("1.234568E+07", "1E-08"). No trailing blank.
std::string formatNumber(float value);

// formatNumber with the one trailing blank that writeNumber and the
// best-times file add.
inline std::string numberText(float value) { return formatNumber(value) + ' '; }

}  // namespace sq
