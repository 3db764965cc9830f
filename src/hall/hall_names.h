// The rules for the names players put on the hall's boards: what a name may
// hold, and the one form it is stored and compared in.
#pragma once
#include <string>
#include <string_view>

namespace sq::hall {

// Longest name, in characters, once normalised.
inline constexpr std::size_t NAME_MAX_CHARACTERS = 20;

struct NameCheck {
  std::string name;  // the normalised name (UTF-8), when accepted: shown as written
  std::string key;   // its case-folded form: two names with one key are one player
  std::string rule;  // empty when accepted: name-empty, name-too-long, name-not-utf8, name-character
  std::string message;
};

// Checks a name given as UTF-8 bytes and returns its normalised form: blanks
// at either end dropped and every run of blanks inside made one. A name may
// hold only the printable characters of the game's own screen (code page
// 437's codes 0x20-0x7E and 0x80-0xFE, as Unicode), so no control, format,
// bidirectional-override, zero-width or combining character ever reaches a
// board, and every stored name can be drawn by the game itself.
NameCheck checkName(std::string_view utf8);

// The case-folded form of a normalised name: each capital letter a name may
// hold (A-Z, the accented Latin capitals and the Greek capitals of the
// game's screen) as its small letter, so "Victim", "victim" and "VICTIM" are
// one player. ß stays as it is (one letter, not "ss").
std::string foldName(std::string_view normalisedUtf8);

// Decodes UTF-8 strictly (no overlong forms, no surrogates, nothing past
// U+10FFFF); false for anything else.
bool decodeUtf8(std::string_view bytes, std::u32string& out);

}  // namespace sq::hall
