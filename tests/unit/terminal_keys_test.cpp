/*
 * Checks how TerminalKeyDecoder turns the bytes a terminal sends into key, break, quit and bell
 * events. Bytes go in through feed, which appends finished events to the caller's vector and holds
 * back a sequence that may still go on; waiting tells that something is held, and expire settles
 * it as if the delay had run out. The table gives each input to a fresh decoder in one piece,
 * while the later tests keep one decoder over several calls to pin down what it carries between
 * them.
 */
#include "platform/hosts/terminal/terminal_keys.h"

#include <gtest/gtest.h>

#include "platform/console/key_buffer.h"

namespace sq {

// GoogleTest finds this by argument-dependent lookup, so it must stay in the event's namespace and
// outside the unnamed one below.
void PrintTo(const TerminalKeyEvent& e, std::ostream* os) {
  *os << "{kind " << e.kind << ",";
  // Going through unsigned char keeps high bytes positive where char is signed: 0xdb prints as
  // 219, not -37.
  for (const char c : e.text) *os << ' ' << static_cast<int>(static_cast<unsigned char>(c));
  *os << "}";
}

namespace {

using E = TerminalKeyEvent;
E key(std::string text) { return {E::key, std::move(text)}; }
E ext(unsigned char scanCode) { return key(extendedKey(scanCode)); }
const E BELL{E::bell, {}};

// The closing expire matters for inputs that end in a possible prefix: a lone ESC gives no event
// until the delay is over.
std::vector<E> decode(std::string_view bytes) {
  TerminalKeyDecoder d;
  std::vector<E> out;
  d.feed(bytes, out);
  d.expire(out);
  return out;
}

// The bytes come from a C literal, so an input with a zero byte in it would be cut short there.
struct Case {
  const char* name;
  std::string bytes;
  std::vector<E> events;
};

TEST(TerminalKeys, DecodesWhatTerminalsSend) {
  // Some literals are split, as in "\x07" "a", because a hex escape would otherwise swallow the
  // letter or digit after it. A mouse report is ESC [ M and exactly three raw bytes, so in the
  // first one the blank and both exclamation marks go and the 8 is a key. Broken UTF-8 loses no
  // good byte after it: C2 9B, the stray 9B and the cut-off C3 ring once each, and the bracket is
  // still typed.
  const std::vector<Case> cases = {
      {"letters and digits", "aZ8", {key("a"), key("Z"), key("8")}},
      {"enter is 13", "\r", {key("\r")}},
      {"backspace as DEL and as ^H", "\x7f\x08", {key("\x08"), key("\x08")}},
      {"tab", "\t", {key("\t")}},
      {"ctrl+letters are 1-26", "\x01\x1a", {key("\x01"), key("\x1a")}},
      {"ctrl+c breaks", "\x03", {{E::brk, {}}}},
      {"ctrl+q quits", "\x11", {{E::quit, {}}}},
      {"lone esc", "\x1b", {key("\x1b")}},
      {"esc esc", "\x1b\x1b", {key("\x1b"), key("\x1b")}},
      {"alt+letter", "\x1bx", {ext(45)}},
      {"esc then a key with no alt form", "\x1b\r", {key("\x1b"), key("\r")}},
      {"arrows", "\x1b[A\x1b[B\x1b[C\x1b[D", {ext(scan::UP), ext(scan::DOWN), ext(scan::RIGHT), ext(scan::LEFT)}},
      {"arrows in application mode", "\x1bOA\x1bOD", {ext(scan::UP), ext(scan::LEFT)}},
      {"home and end, three forms", "\x1b[H\x1b[F\x1bOH\x1bOF\x1b[1~\x1b[4~\x1b[7~\x1b[8~",
       {ext(scan::HOME), ext(scan::END), ext(scan::HOME), ext(scan::END), ext(scan::HOME), ext(scan::END),
        ext(scan::HOME), ext(scan::END)}},
      {"ins del pgup pgdn", "\x1b[2~\x1b[3~\x1b[5~\x1b[6~",
       {ext(scan::INSERT), ext(scan::DELETE_KEY), ext(scan::PAGE_UP), ext(scan::PAGE_DOWN)}},
      {"F1-F4 as SS3 and as CSI", "\x1bOP\x1bOS\x1b[11~\x1b[14~", {ext(59), ext(62), ext(59), ext(62)}},
      {"F5-F12", "\x1b[15~\x1b[17~\x1b[18~\x1b[19~\x1b[20~\x1b[21~\x1b[23~\x1b[24~",
       {ext(63), ext(64), ext(65), ext(66), ext(67), ext(68), ext(scan::F11), ext(scan::F12)}},
      {"linux console F1 and F5", "\x1b[[A\x1b[[E", {ext(59), ext(63)}},
      {"ctrl+left/right/end/home", "\x1b[1;5D\x1b[1;5C\x1b[1;5F\x1b[1;5H",
       {ext(scan::CTRL_LEFT), ext(scan::CTRL_RIGHT), ext(scan::CTRL_END), ext(scan::CTRL_HOME)}},
      {"rxvt ctrl forms", "\x1bOd\x1bOc\x1b[8^", {ext(scan::CTRL_LEFT), ext(scan::CTRL_RIGHT), ext(scan::CTRL_END)}},
      {"shift+arrow is the arrow", "\x1b[1;2A", {ext(scan::UP)}},
      {"keypad digits in application mode", "\x1bOx\x1bOr\x1bOM", {key("8"), key("2"), key("\r")}},
      // Replies and reports a terminal sends unasked are no keys, whole.
      {"OSC replies, ended by BEL and by ST", "\x1b]11;rgb:0000/0000/0000\x07" "a\x1b]10;rgb:ffff/ffff/ffff\x1b\\b",
       {key("a"), key("b")}},
      {"DCS, APC, PM and SOS strings", "\x1bP1$r0m\x1b\\" "\x1b_Gi=1;OK\x1b\\\x1b^pm\x1b\\\x1bXsos\x1b\\c", {key("c")}},
      {"a string cancelled by CAN or SUB", "\x1b]abc\x18" "d\x1bPxy\x1a" "e", {key("d"), key("e")}},
      {"an ESC in a string ends it and starts a key", "\x1b]11;rgb\x1b[A", {ext(scan::UP)}},
      {"the opening bytes alone are typed keys", "\x1bP", {ext(25)}},
      {"X10 mouse reports", "\x1b[M !!8\x1b[M\xe0\xff\xff" "4", {key("8"), key("4")}},
      {"unknown sequences are dropped whole", "\x1b[?1;2c\x1b[I\x1b[99~a", {key("a")}},
      {"utf-8 with a code page 437 form", "\xc3\xa9\xe2\x8c\x82\xe2\x96\x88", {key("\x82"), key("\x7f"), key("\xdb")}},
      // A typed character is never a control key: the symbols code page 437
      // shows for the codes below 32 are dropped with the bell, as the window
      // drops them; the control keys themselves stay what they are.
      {"symbols of the control codes: bell", "\xe2\x99\xa5\xe2\x99\xaa\xe2\x97\x98\xe2\x86\x90\xe2\x98\xba",
       {BELL, BELL, BELL, BELL, BELL}},
      {"the same codes as control keys", "\x03\r\x08\x1b\x01", {{E::brk, {}}, key("\r"), key("\x08"), key("\x1b"), key("\x01")}},
      {"the arrow glyph (code 27) is no escape", "\xe2\x86\x90[2J", {BELL, key("["), key("2"), key("J")}},
      {"no code page 437 form: bell", "\xe2\x82\xac\xf0\x9f\x98\x80x", {BELL, BELL, key("x")}},
      {"C1 controls and broken utf-8: bell", "\xc2\x9b\x9b\xc3(", {BELL, BELL, BELL, key("(")}},
      {"overlong encoding: one bell", "\xe0\x80\xafz", {BELL, key("z")}},
      {"overlong two-byte A (C1 81) is no letter", "\xc1\x81z", {BELL, BELL, key("z")}},
  };
  for (const Case& c : cases) EXPECT_EQ(decode(c.bytes), c.events) << c.name;
}

TEST(TerminalKeys, SequenceSplitAcrossReadsWaitsForTheRest) {
  TerminalKeyDecoder d;
  std::vector<E> out;
  d.feed("\x1b", out);
  EXPECT_TRUE(d.waiting());
  d.feed("[", out);
  d.feed("1;5", out);
  EXPECT_TRUE(out.empty());
  // One read ends a sequence, types a key and starts a character: C completes ESC [ 1 ; 5 C, q
  // stands alone, and E2 96 waits for its third byte, 88.
  d.feed("Cq\xe2\x96", out);
  EXPECT_EQ(out, (std::vector<E>{ext(scan::CTRL_RIGHT), key("q")}));
  d.feed("\x88", out);
  EXPECT_EQ(out.back(), key("\xdb"));
  EXPECT_FALSE(d.waiting());
}

TEST(TerminalKeys, ControlStringSplitAcrossReads) {
  TerminalKeyDecoder d;
  std::vector<E> out;
  d.feed("\x1b]", out);
  d.feed("11;rgb:00", out);
  d.feed("00/0000\x1b", out);
  EXPECT_TRUE(d.waiting());
  d.feed("\\q", out);
  d.feed("\x1b[M", out);
  d.feed(" !", out);
  d.feed("!6", out);
  EXPECT_EQ(out, (std::vector<E>{key("q"), key("6")}));
  EXPECT_FALSE(d.waiting());
  // A string whose end never comes is broken off by the delay: it is gone,
  // and the bytes after it are keys again.
  d.feed("\x1bP" + std::string(100000, 'z'), out);
  // Still the two earlier keys: none of the string's bytes leaked out as typing.
  EXPECT_EQ(out.size(), 2u);
  // Once a string has content, expire drops it; the bare opening ESC P in the table becomes Alt+P
  // instead.
  d.expire(out);
  d.feed("8", out);
  EXPECT_EQ(out.back(), key("8"));
  EXPECT_EQ(out.size(), 3u);
}

TEST(TerminalKeys, ATerminalOfOneByteACharacterTypesInItsSet) {
  std::array<char32_t, 96> latin1{};
  // The table starts at byte A0, so E9 is found at index 0x49.
  for (int b = 0xA0; b <= 0xFF; ++b) latin1[b - 0xA0] = static_cast<char32_t>(b);
  TerminalKeyDecoder d;
  // Set before any byte is fed: read as UTF-8, E9 would open a three-byte character. Escape
  // sequences still work with the set, as the arrow at the end shows.
  d.useSingleByteCharset(latin1);
  std::vector<E> out;
  // é and ¢ are their code page 437 codes; a C1 byte, and ¤ (no form), ring.
  d.feed("\xe9\xa2\x9b\xa4" "a\x1b[A", out);
  d.expire(out);
  EXPECT_EQ(out, (std::vector<E>{key("\x82"), key("\x9b"), BELL, BELL, key("a"), ext(scan::UP)}));
}

TEST(TerminalKeys, UnfinishedSequenceAfterTheDelayIsTypedKeys) {
  TerminalKeyDecoder d;
  std::vector<E> out;
  d.feed("\x1b[", out);
  ASSERT_TRUE(d.waiting());
  // ESC [ could still have become an arrow, so it is held until now, then comes out as two keys in
  // the order typed.
  d.expire(out);
  EXPECT_EQ(out, (std::vector<E>{key("\x1b"), key("[")}));
  EXPECT_FALSE(d.waiting());
}

}  // namespace
}  // namespace sq
