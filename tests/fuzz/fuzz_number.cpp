// Both conversions of a typed reply, on arbitrary bytes.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "platform/console/line_editor.h"
#include "platform/console/number_parse.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view line(reinterpret_cast<const char*>(data), size);
  for (const auto syntax : {sq::NumberSyntax::reply, sq::NumberSyntax::item}) {
    const sq::ParsedNumber p = sq::parseNumber(line, syntax);
    // A status of ok promises a finite value, so infinity or NaN under that status ends the run.
    if (p.status == sq::ParsedNumber::ok && !std::isfinite(p.value)) std::abort();
  }
  float value = 0;
  // The result here is a float, whose range ends near 3.4e38, much earlier than a double's.
  if (sq::convertNumberReply(line, value).status == sq::ParsedNumber::ok && !std::isfinite(value)) std::abort();
  if (const auto text = sq::convertTextReply(line)) {
    // Converting may drop characters but must not add any.
    if (text->size() > line.size()) std::abort();
  }
  return 0;
}
