// Code page 437: the console's 256 character codes and their Unicode forms.
#pragma once
#include <cstdint>
#include <optional>
#include <string>

namespace sq {

// The Unicode code point drawn for a code page 437 code (0 is drawn as a blank, U+0020).
char32_t cp437ToUnicode(std::uint8_t code);

// The code page 437 code whose glyph is the given code point, if it has one.
// Control-picture forms (U+263A and so on) map back to codes 1-31 and 127;
// the ASCII controls themselves (U+0001-U+001F) have no code page 437 form.
std::optional<std::uint8_t> unicodeToCp437(char32_t cp);

// Appends the UTF-8 encoding of a code point.
void appendUtf8(std::string& out, char32_t cp);

}  // namespace sq
