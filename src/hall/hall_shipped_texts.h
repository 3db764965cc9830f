// The replays the project ships, compiled into the hall at build time from
// tests/replays/ (tools/embed_texts.cmake writes the table).
#pragma once
#include <string_view>
#include <vector>

namespace sq::hall {

struct ShippedText {
  std::string_view file;  // its file name
  std::string_view text;
};

const std::vector<ShippedText>& shippedReplayTexts();

}  // namespace sq::hall
