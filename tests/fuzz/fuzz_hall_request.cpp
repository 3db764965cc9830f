// The hall's reading of a submission, on arbitrary bytes: the first byte
// picks the content type, the rest is the body. Whatever it accepts is
// within the limits, and a name the rules accept is already in its one
// normalised form.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "hall/hall_names.h"
#include "hall/hall_request.h"

namespace {

void checkNameRules(const std::string& given) {
  const sq::hall::NameCheck n = sq::hall::checkName(given);
  if (!n.rule.empty()) {
    if (!n.name.empty() || n.message.empty()) std::abort();
    return;
  }
  std::u32string chars;
  if (!sq::hall::decodeUtf8(n.name, chars) || chars.empty() || chars.size() > sq::hall::NAME_MAX_CHARACTERS) std::abort();
  if (chars.front() == U' ' || chars.back() == U' ' || n.name.find("  ") != std::string::npos) std::abort();
  for (char32_t c : chars)
    if (c < 0x20 || c == 0x7F || (c >= 0x80 && c < 0xA0) || (c >= 0x2000 && c <= 0x206F && c != 0x2022 && c != 0x203C && c != 0x207F))
      std::abort();  // no control, format or direction character (U+2022, U+203C and U+207F are glyphs of the screen)
  if (sq::hall::checkName(n.name).name != n.name) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  static const char* TYPES[] = {"application/json", "application/x-www-form-urlencoded", "text/plain",
                                "application/json; charset=utf-8"};
  const std::string body(reinterpret_cast<const char*>(data) + 1, size - 1);
  const sq::hall::Submission s = sq::hall::parseSubmission(TYPES[data[0] % 4], body);
  if (s.status != 0 && s.status != 400 && s.status != 413 && s.status != 415) std::abort();
  if (s.status != 0 && (s.error.empty() || s.message.empty())) std::abort();
  if (s.status == 0) {
    if (s.replay.size() > sq::hall::REPLAY_LIMIT) std::abort();
    checkNameRules(s.name);
  }
  checkNameRules(body);
  std::string out;
  if (sq::hall::uncompressReplay(body, 4096, out) && out.size() > 4096) std::abort();
  return 0;
}
