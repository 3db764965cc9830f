// The terminal's key decoder on arbitrary bytes, in UTF-8 and in a set of
// one byte a character: whatever arrives, however the reads split it (the
// terminal's replies and reports, control strings, mouse reports, broken
// sequences), the events are the same as for the bytes in one read, every
// key is a PC key text, and nothing is held once the delay has passed.
#include <array>
#include <cstdint>
#include <cstdlib>
#include <string_view>
#include <vector>

#include "platform/hosts/terminal/terminal_keys.h"

namespace {

using sq::TerminalKeyEvent;

bool wellFormed(const TerminalKeyEvent& e) {
  if (e.kind != TerminalKeyEvent::key) return e.text.empty();
  return e.text.size() == 1 || (e.text.size() == 2 && e.text[0] == '\0');
}

void useCharset(sq::TerminalKeyDecoder& d, bool singleByte) {
  if (!singleByte) return;
  std::array<char32_t, 96> latin1{};
  for (int b = 0xA0; b <= 0xFF; ++b) latin1[b - 0xA0] = static_cast<char32_t>(b);
  d.useSingleByteCharset(latin1);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  const bool singleByte = (data[0] & 1) != 0;
  const unsigned split = data[1];
  const std::string_view bytes(reinterpret_cast<const char*>(data + 2), size - 2);

  sq::TerminalKeyDecoder whole;
  useCharset(whole, singleByte);
  std::vector<TerminalKeyEvent> once;
  whole.feed(bytes, once);
  whole.expire(once);
  if (whole.waiting()) std::abort();

  // The same bytes in reads of 1 to 16 bytes, no delay between them.
  sq::TerminalKeyDecoder pieces;
  useCharset(pieces, singleByte);
  std::vector<TerminalKeyEvent> split_up;
  for (std::size_t at = 0, n = 0; at < bytes.size(); ++n) {
    const std::size_t length = 1 + ((split >> (n % 4)) + n) % 16;
    pieces.feed(bytes.substr(at, length), split_up);
    at += length;
  }
  pieces.expire(split_up);
  if (pieces.waiting() || split_up != once) std::abort();
  for (const TerminalKeyEvent& e : once)
    if (!wellFormed(e)) std::abort();
  return 0;
}
