/*
 * Turns the bytes of a name into a stored name and a comparison key, or into a refusal with a rule
 * and a message. The bytes are decoded to code points, which are checked and normalised one by one
 * and encoded again; the result is then folded for the key. Working on code points makes the
 * length limit count characters rather than bytes.
 */
#include "hall/hall_names.h"

#include "platform/console/cp437.h"

namespace sq::hall {

bool decodeUtf8(std::string_view bytes, std::u32string& out) {
  out.clear();
  std::size_t i = 0;
  while (i < bytes.size()) {
    const auto b0 = static_cast<unsigned char>(bytes[i]);
    int length = 0;
    char32_t cp = 0;
    // Smallest code point this length may carry; a lower one is an overlong form, such as C0 80,
    // which decodes to 0 and is below 0x80.
    char32_t least = 0;
    if (b0 < 0x80) {
      length = 1;
      cp = b0;
    } else if ((b0 & 0xE0) == 0xC0) {
      length = 2;
      cp = b0 & 0x1F;
      least = 0x80;
    } else if ((b0 & 0xF0) == 0xE0) {
      length = 3;
      cp = b0 & 0x0F;
      least = 0x800;
    } else if ((b0 & 0xF8) == 0xF0) {
      length = 4;
      cp = b0 & 0x07;
      least = 0x10000;
    } else {
      return false;
    }
    if (i + length > bytes.size()) return false;
    for (int k = 1; k < length; ++k) {
      const auto b = static_cast<unsigned char>(bytes[i + k]);
      if ((b & 0xC0) != 0x80) return false;
      // Each following byte adds six bits: C3 A9 starts as 3 and becomes 3 * 64 + 0x29 = 0xE9.
      cp = (cp << 6) | (b & 0x3F);
    }
    if (cp < least || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
    out.push_back(cp);
    i += length;
  }
  return true;
}

namespace {

// A printable character of the game's screen: code page 437's codes
// 0x20-0x7E and 0x80-0xFE. Code 0x7F and 1-31 are control codes drawn as
// pictures, 0xFF is a no-break space that would pass for a blank.
bool allowedCharacter(char32_t cp) {
  const std::optional<std::uint8_t> code = unicodeToCp437(cp);
  if (!code) return false;
  return (*code >= 0x20 && *code <= 0x7E) || (*code >= 0x80 && *code <= 0xFE);
}

NameCheck refused(std::string rule, std::string message) {
  NameCheck n;
  n.rule = std::move(rule);
  n.message = std::move(message);
  return n;
}

}  // namespace

NameCheck checkName(std::string_view utf8) {
  std::u32string chars;
  if (!decodeUtf8(utf8, chars)) return refused("name-not-utf8", "the name is not valid UTF-8");
  std::u32string normal;
  for (char32_t cp : chars) {
    if (cp == U' ') {
      // A blank is kept only after a character that is not one, so leading blanks vanish and runs
      // shrink to one. At most one can be left at the end, which the single pop_back after the
      // loop removes.
      if (!normal.empty() && normal.back() != U' ') normal.push_back(cp);
      continue;
    }
    if (!allowedCharacter(cp))
      return refused("name-character",
                     "the name holds a character that is not allowed (letters, digits, blanks, punctuation "
                     "and the accented letters and symbols of the game's screen are; control, format and "
                     "direction characters are not)");
    normal.push_back(cp);
  }
  if (!normal.empty() && normal.back() == U' ') normal.pop_back();
  if (normal.empty()) return refused("name-empty", "the name is empty");
  if (normal.size() > NAME_MAX_CHARACTERS)
    return refused("name-too-long", "the name is longer than " + std::to_string(NAME_MAX_CHARACTERS) + " characters");
  NameCheck ok;
  for (char32_t cp : normal) appendUtf8(ok.name, cp);
  ok.key = foldName(ok.name);
  return ok;
}

std::string foldName(std::string_view normalisedUtf8) {
  std::u32string chars;
  if (!decodeUtf8(normalisedUtf8, chars)) return std::string(normalisedUtf8);
  std::string out;
  for (char32_t cp : chars) {
    // In these three ranges the small letter lies 0x20 higher: 0xC9 becomes 0xE9. 0xD7 is the
    // multiplication sign and 0x3A2 is unassigned, so both are left out.
    if ((cp >= U'A' && cp <= U'Z') || (cp >= 0xC0 && cp <= 0xDE && cp != 0xD7) || (cp >= 0x391 && cp <= 0x3A9 && cp != 0x3A2))
      cp += 0x20;
    appendUtf8(out, cp);
  }
  return out;
}

}  // namespace sq::hall
