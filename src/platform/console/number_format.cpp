#include "platform/console/number_format.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace sq {

std::string formatNumber(float value) {
  std::string out = std::signbit(value) && value != 0 ? "-" : " ";
  const double magnitude = std::fabs(static_cast<double>(value));
  if (magnitude == 0) return out + "0";
  if (std::isinf(magnitude)) return out + "Inf";
  if (std::isnan(magnitude)) return out + "NaN";

  // glibc prints the exact binary value, so the 8th significant digit tells
  // the rounding: a half (or more) rounds up, never to even.
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.40e", magnitude);
  std::string digits;
  for (const char* p = buf; *p && *p != 'e'; ++p)
    if (*p >= '0' && *p <= '9') digits += *p;
  int exponent = std::atoi(std::strchr(buf, 'e') + 1);
  std::string kept = digits.substr(0, 7);
  if (digits[7] >= '5') {
    int i = 6;
    while (i >= 0 && kept[i] == '9') kept[i--] = '0';
    if (i >= 0) {
      ++kept[i];
    } else {
      kept = "1000000";
      ++exponent;
    }
  }
  while (kept.size() > 1 && kept.back() == '0') kept.pop_back();
  const int count = static_cast<int>(kept.size());

  // value = 0.kept * 10^(exponent + 1); plain when every digit place fits in 7.
  if (exponent >= 0 && exponent < 7) {
    if (count <= exponent + 1) return out + kept + std::string(exponent + 1 - count, '0');
    return out + kept.substr(0, exponent + 1) + "." + kept.substr(exponent + 1);
  }
  if (exponent < 0 && (-exponent - 1) + count <= 7)
    return out + "." + std::string(-exponent - 1, '0') + kept;

  out += kept.substr(0, 1);
  if (count > 1) out += "." + kept.substr(1);
  std::snprintf(buf, sizeof buf, "E%c%02d", exponent < 0 ? '-' : '+', std::abs(exponent));
  return out + buf;
}

}  // namespace sq
