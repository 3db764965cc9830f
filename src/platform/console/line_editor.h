// The line editor of readLine, and the two conversions of a typed reply.
#pragma once
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "platform/console/number_parse.h"

namespace sq {

class LineEditor {
 public:
  static constexpr std::size_t MAX_LENGTH = 255;

  enum class Outcome {
    edited,  // the key changed the line or moved the cursor (or did nothing harmful)
    bell,    // the key has no meaning here, or the line is full
    enter,   // the line is complete
    brk,     // Ctrl+C: the program is to end
  };

  // Applies one key text as pollKey gives it.
  Outcome apply(const std::string& key);

  const std::string& text() const { return text_; }
  std::size_t cursor() const { return cursor_; }
  bool insertMode() const { return insert_; }

 private:
  Outcome put(std::string_view chars);

  std::string text_;
  std::size_t cursor_ = 0;
  bool insert_ = false;
};

// A reply converted into text: leading blanks skipped; a reply opening with a
// double quote is what stands up to the next quote (only blanks may follow);
// otherwise the reply without trailing blanks, which must hold no comma.
std::optional<std::string> convertTextReply(std::string_view line);

// A reply converted into a number, by parseNumber's reply syntax; a value
// beyond the single range counts as an overflow.
ParsedNumber convertNumberReply(std::string_view line, float& value);

}  // namespace sq
