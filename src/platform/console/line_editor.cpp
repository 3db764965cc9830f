/*
 * Edits one line in memory, key by key, and converts the finished line to text or a number. Each
 * key goes through apply, which moves the cursor or erases directly and hands whatever adds
 * characters to put, the one place that checks the length limit. The cursor stays between 0 and
 * the text's length, which the erase and replace calls rely on.
 */
#include "platform/console/line_editor.h"

#include "platform/console/control_codes.h"
#include "platform/console/key_buffer.h"

namespace sq {

LineEditor::Outcome LineEditor::put(std::string_view chars) {
  // Overwriting lengthens the line only by what runs past its end: 5 characters at cursor 8 of a
  // 10-character line add 3.
  const std::size_t grows =
      insert_ ? chars.size() : (cursor_ + chars.size() > text_.size() ? cursor_ + chars.size() - text_.size() : 0);
  // Refused as a whole, before anything changes: a tab at cursor 250 of a 250-character line needs
  // 6 blanks, would reach 256, and leaves the line as it was.
  if (text_.size() + grows > MAX_LENGTH) return Outcome::bell;
  if (insert_) text_.insert(cursor_, chars);
  else text_.replace(cursor_, std::min(chars.size(), text_.size() - cursor_), chars);
  cursor_ += chars.size();
  return Outcome::edited;
}

LineEditor::Outcome LineEditor::apply(const std::string& key) {
  if (key.empty()) return Outcome::edited;
  const auto c = static_cast<unsigned char>(key[0]);
  if (key.size() == 2 && c == 0) {
    const auto isBlank = [this](std::size_t i) { return text_[i] == ' '; };
    switch (static_cast<unsigned char>(key[1])) {
      case scan::LEFT:
        if (cursor_ > 0) --cursor_;
        return Outcome::edited;
      case scan::RIGHT:
        if (cursor_ < text_.size()) ++cursor_;
        return Outcome::edited;
      case scan::HOME:
        cursor_ = 0;
        return Outcome::edited;
      case scan::END:
        cursor_ = text_.size();
        return Outcome::edited;
      case scan::CTRL_LEFT:  // to the start of this or the previous word
        while (cursor_ > 0 && isBlank(cursor_ - 1)) --cursor_;
        while (cursor_ > 0 && !isBlank(cursor_ - 1)) --cursor_;
        return Outcome::edited;
      case scan::CTRL_RIGHT:  // to the start of the next word
        while (cursor_ < text_.size() && !isBlank(cursor_)) ++cursor_;
        while (cursor_ < text_.size() && isBlank(cursor_)) ++cursor_;
        return Outcome::edited;
      case scan::CTRL_END:
        text_.erase(cursor_);
        return Outcome::edited;
      case scan::DELETE_KEY:
        if (cursor_ < text_.size()) text_.erase(cursor_, 1);
        return Outcome::edited;
      case scan::INSERT:
        insert_ = !insert_;
        return Outcome::edited;
      default:
        return Outcome::bell;
    }
  }
  if (key.size() != 1) return Outcome::bell;
  switch (c) {
    case control::RETURN:
      return Outcome::enter;
    case control::BREAK:
      return Outcome::brk;
    case control::BACKSPACE:
      // The cursor steps back first, so the erased character is the one before it; at column 0 the
      // key does nothing and rings no bell.
      if (cursor_ > 0) text_.erase(--cursor_, 1);
      return Outcome::edited;
    case control::ESCAPE:
      text_.clear();
      cursor_ = 0;
      return Outcome::edited;
    case control::TAB:
      // At cursor 3 this is 5 blanks, at cursor 8 a full 8. Without insert mode they overwrite the
      // text under them.
      return put(std::string(control::TAB_WIDTH - cursor_ % control::TAB_WIDTH, ' '));
    default:
      if (c < control::FIRST_GLYPH) return Outcome::bell;
      return put(key);
  }
}

std::optional<std::string> convertTextReply(std::string_view line) {
  std::size_t i = line.find_first_not_of(' ');
  if (i == std::string_view::npos) return std::string{};
  if (line[i] == '"') {
    const std::size_t close = line.find('"', i + 1);
    // With no closing quote, the rest of the line is the reply, trailing blanks included.
    if (close == std::string_view::npos) return std::string(line.substr(i + 1));
    if (line.find_first_not_of(' ', close + 1) != std::string_view::npos) return std::nullopt;
    return std::string(line.substr(i + 1, close - i - 1));
  }
  // The character at i is not a blank, so the backward search always finds one. In "  ab c " it
  // runs from 2 to 5, giving the 4 characters "ab c".
  const std::string_view rest = line.substr(i, line.find_last_not_of(' ') - i + 1);
  if (rest.find(',') != std::string_view::npos) return std::nullopt;
  return std::string(rest);
}

ParsedNumber convertNumberReply(std::string_view line, float& value) {
  ParsedNumber p = parseNumber(line, NumberSyntax::reply);
  // The caller's value is written only when the result is ok; on the other results it keeps what
  // it held.
  if (p.status == ParsedNumber::ok && !toSingle(p.value, value)) return {ParsedNumber::overflow, 0};
  return p;
}

}  // namespace sq
