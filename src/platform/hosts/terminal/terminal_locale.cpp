/*
 * Asks the C library for the locale's codeset and, unless it is UTF-8, builds a one-byte table by
 * handing singleByteCharset two iconv lookups, one for each direction. The answer follows the
 * locale set with setlocale, so that call must come first.
 */
#include "platform/hosts/terminal/terminal_locale.h"

#include <cstring>
#include <string>

#include <iconv.h>
#include <langinfo.h>

namespace sq {
namespace {

const iconv_t NO_CONVERSION = reinterpret_cast<iconv_t>(-1);

// Converts the bytes whole, or gives nothing: a character the target set
// cannot hold is no partial result.
std::string convert(iconv_t cd, const std::string& in) {
  iconv(cd, nullptr, nullptr, nullptr, nullptr);  // back to the initial shift state
  std::string input = in;
  // Room for one character; output that does not fit makes iconv fail, and the result is empty.
  char buffer[16];
  char* from = input.data();
  std::size_t fromLeft = input.size();
  char* to = buffer;
  std::size_t toLeft = sizeof buffer;
  if (iconv(cd, &from, &fromLeft, &to, &toLeft) == static_cast<std::size_t>(-1) || fromLeft != 0) return {};
  // Flushes what a stateful set still holds, so each result stands alone.
  if (iconv(cd, nullptr, nullptr, &to, &toLeft) == static_cast<std::size_t>(-1)) return {};
  return std::string(buffer, static_cast<std::size_t>(to - buffer));
}

// Lowest byte first, to match UTF-32LE: U+2592 becomes 92 25 00 00.
std::string utf32(char32_t cp) {
  std::string s(4, '\0');
  for (int i = 0; i < 4; ++i) s[i] = static_cast<char>((cp >> (8 * i)) & 0xFF);
  return s;
}

}  // namespace

TerminalCharset localeCharset() {
  const char* codeset = nl_langinfo(CODESET);
  if (codeset != nullptr && (std::strcmp(codeset, "UTF-8") == 0 || std::strcmp(codeset, "utf8") == 0)) return {};
  // Naming the byte order keeps iconv from adding a byte-order mark.
  const iconv_t toSet = codeset != nullptr ? iconv_open(codeset, "UTF-32LE") : NO_CONVERSION;
  const iconv_t fromSet = codeset != nullptr ? iconv_open("UTF-32LE", codeset) : NO_CONVERSION;
  const bool known = toSet != NO_CONVERSION && fromSet != NO_CONVERSION;
  TerminalCharset cs = singleByteCharset(
      [&](char32_t cp) {
        if (known) return convert(toSet, utf32(cp));
        return cp >= 0x20 && cp < 0x7F ? std::string(1, static_cast<char>(cp)) : std::string();
      },
      [&](unsigned char b) -> char32_t {
        if (!known) return 0;
        const std::string out = convert(fromSet, std::string(1, static_cast<char>(b)));
        // Anything but four bytes is a failure or not exactly one character.
        if (out.size() != 4) return 0;
        char32_t cp = 0;
        for (int i = 3; i >= 0; --i) cp = (cp << 8) | static_cast<unsigned char>(out[static_cast<std::size_t>(i)]);
        return cp;
      });
  // Tested one by one, since either may have opened alone.
  if (toSet != NO_CONVERSION) iconv_close(toSet);
  if (fromSet != NO_CONVERSION) iconv_close(fromSet);
  return cs;
}

}  // namespace sq
