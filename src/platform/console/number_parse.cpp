/*
 * Reads a number in two steps: parseNumber copies its characters, without blanks, into a string
 * that strtod converts, and toSingle then narrows a double to a float where a caller needs one.
 */
#include "platform/console/number_parse.h"

#include <cfloat>
#include <cmath>
#include <cstdlib>
#include <string>

namespace sq {

ParsedNumber parseNumber(std::string_view text, NumberSyntax syntax) {
  const bool item = syntax == NumberSyntax::item;
  auto isBlank = [item](char c) { return c == ' ' || (item && (c == '\t' || c == '\n')); };
  std::size_t i = 0;
  auto skipBlanks = [&] {
    while (i < text.size() && isBlank(text[i])) ++i;
  };
  auto peek = [&]() -> char { return i < text.size() ? text[i] : '\0'; };

  std::string clean;  // the number without its blanks, as strtod reads it
  skipBlanks();
  if (peek() == '+' || peek() == '-') {
    clean += peek();
    ++i;
  }
  bool digits = false, point = false;
  for (;;) {
    skipBlanks();
    const char c = peek();
    if (c >= '0' && c <= '9') {
      digits = true;
    } else if (c == '.' && !point) {
      point = true;
    } else {
      break;
    }
    clean += c;
    ++i;
  }
  // The letter counts only after a digit, and is consumed even when no exponent digits follow, so
  // "5E" is 5.
  if (digits && (peek() == 'E' || peek() == 'e' || peek() == 'D' || peek() == 'd')) {
    ++i;
    std::string exponent;
    skipBlanks();
    if (peek() == '+' || peek() == '-') {
      exponent += peek();
      ++i;
    }
    bool exponentDigits = false;
    for (;;) {
      skipBlanks();
      if (peek() < '0' || peek() > '9') break;
      exponent += peek();
      exponentDigits = true;
      ++i;
    }
    // Written as e whichever letter was typed, because strtod does not take D as an exponent mark.
    if (exponentDigits) clean += "e" + exponent;
  }
  skipBlanks();
  if (!item && i < text.size()) return {ParsedNumber::unusable, 0};
  // An empty line, a lone sign or a lone point ends here as a valid 0.
  if (!digits) return {ParsedNumber::ok, 0};

  const double value = std::strtod(clean.c_str(), nullptr);
  if (std::isinf(value)) return {ParsedNumber::overflow, 0};
  return {ParsedNumber::ok, value};
}

bool toSingle(double value, float& out) {
  // Values up to half a single step above FLT_MAX still round to FLT_MAX.
  const double limit = static_cast<double>(FLT_MAX) + std::ldexp(1.0, 103);
  // The limit itself is refused, being the tie that rounds away from FLT_MAX; out is then left
  // untouched.
  if (std::fabs(value) >= limit) return false;
  // Choosing FLT_MAX explicitly avoids casting a double that is beyond the float range.
  out = std::fabs(value) > static_cast<double>(FLT_MAX) ? std::copysign(FLT_MAX, static_cast<float>(value > 0 ? 1 : -1))
                                                        : static_cast<float>(value);
  return true;
}

}  // namespace sq
