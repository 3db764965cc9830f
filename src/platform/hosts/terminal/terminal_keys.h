// Key decoding for the terminal: the bytes a terminal sends for the keys
// pressed, turned into the PC key texts of the key buffer (one character, or
// "\0" and a scan code). Pure: bytes in, events out; the host owns the timing.
#pragma once
#include <array>
#include <string>
#include <string_view>
#include <vector>

namespace sq {

struct TerminalKeyEvent {
  enum Kind {
    key,    // `text` goes into the key buffer
    bell,   // a character with no code page 437 form or only a control code's, or bytes that are no key: ring, drop
    brk,    // Ctrl+C: ends line input as Ctrl+Break does
    quit,   // the quit key (Ctrl+Q): the program ends as endProgram does
  } kind;
  std::string text;
  bool operator==(const TerminalKeyEvent&) const = default;
};

// The quit key: a control character no game key uses and that passes any
// terminal once flow control is off.
inline constexpr char QUIT_KEY = 0x11;  // Ctrl+Q
inline constexpr char BREAK_KEY = 0x03;  // Ctrl+C

class TerminalKeyDecoder {
 public:
  // How long a lone Esc (or an unfinished sequence) waits for the bytes that
  // would make it an escape sequence before it counts as the key itself.
  static constexpr double ESC_DELAY = 0.05;

  // Typed bytes from a terminal of one byte a character instead of UTF-8:
  // each byte 0xA0-0xFF is the character `typed` gives for it (0: none);
  // what has no code page 437 form, and the C1 bytes, ring.
  void useSingleByteCharset(const std::array<char32_t, 96>& typed) {
    typed_ = typed;
    singleByte_ = true;
  }

  // Decodes the bytes that arrived; a sequence cut off at the end of the
  // bytes is kept for the next call.
  void feed(std::string_view bytes, std::vector<TerminalKeyEvent>& out);
  // True while bytes are held that may still become an escape sequence, or
  // a control string is being passed over.
  bool waiting() const { return !pending_.empty() || string_ != ControlString::none; }
  // Called when ESC_DELAY passed with no more bytes: what is held counts as
  // typed (a lone Esc gives 27; Esc and a character give Alt with it).
  void expire(std::vector<TerminalKeyEvent>& out);

 private:
  enum class Step { done, needMore };
  // Inside a control string (OSC, DCS, APC, PM, SOS: a terminal's reply or
  // report), whose bytes are passed over up to its end, never kept.
  enum class ControlString { none, inside };
  Step decodeOne(std::string_view& in, bool final, std::vector<TerminalKeyEvent>& out);
  Step decodeEscape(std::string_view& in, bool final, std::vector<TerminalKeyEvent>& out);
  Step skipControlString(std::string_view& in, bool final);
  Step decodeUtf8(std::string_view& in, bool final, std::vector<TerminalKeyEvent>& out);
  void decodeSingleByte(std::string_view& in, std::vector<TerminalKeyEvent>& out);
  void decode(bool final, std::vector<TerminalKeyEvent>& out);

  std::string pending_;
  ControlString string_ = ControlString::none;
  bool singleByte_ = false;
  std::array<char32_t, 96> typed_{};
};

}  // namespace sq
