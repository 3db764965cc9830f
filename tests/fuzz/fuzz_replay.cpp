// The replay reader, on arbitrary bytes: anything it accepts writes back to
// a file that reads the same.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "replay/replay_file.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const sq::ReplayParse p = sq::parseReplay(std::string(reinterpret_cast<const char*>(data), size));
  if (!p.replay) {
    if (p.error.rfind("line ", 0) != 0) std::abort();
    return 0;
  }
  const std::string once = sq::formatReplay(*p.replay);
  const sq::ReplayParse again = sq::parseReplay(once);
  if (!again.replay || sq::formatReplay(*again.replay) != once) std::abort();
  return 0;
}
