/*
 * Turns screen cells into strings, with codeAt() choosing between text and graphics cells and
 * lastUsedColumn() ending the text and colour rows at the same column.
 */
#include "platform/hosts/headless/screen_capture.h"

#include "platform/console/cp437.h"

namespace sq {

namespace {
std::uint8_t codeAt(const Screen& s, int row, int column) {
  return s.mode() == TEXT_80x25 ? s.textCell(row, column).code : s.graphicsCell(row, column).code;
}
// Columns count from 1, so 0 means a blank row and the callers' loops add nothing. Code 0 is as
// blank as a space, whatever its colour.
int lastUsedColumn(const Screen& s, int row) {
  int last = 0;
  for (int c = 1; c <= Screen::COLUMNS; ++c) {
    const std::uint8_t code = codeAt(s, row, c);
    if (code != ' ' && code != 0) last = c;
  }
  return last;
}
}  // namespace

std::string screenRow(const Screen& s, int row) {
  std::string out;
  const int last = lastUsedColumn(s, row);
  for (int c = 1; c <= last; ++c) appendUtf8(out, cp437ToUnicode(codeAt(s, row, c)));
  return out;
}

std::vector<std::string> screenLines(const Screen& s) {
  std::vector<std::string> lines;
  for (int r = 1; r <= s.rows(); ++r) lines.push_back(screenRow(s, r));
  return lines;
}

std::string colourRow(const Screen& s, int row) {
  // One digit per colour 0 to 31, so 10 gives 'a'.
  static const char* const DIGITS = "0123456789abcdefghijklmnopqrstuv";
  std::string out;
  const int last = lastUsedColumn(s, row);
  for (int c = 1; c <= last; ++c)
    out += DIGITS[s.mode() == TEXT_80x25 ? s.textCell(row, c).fg : s.graphicsCell(row, c).fg];
  return out;
}

}  // namespace sq
