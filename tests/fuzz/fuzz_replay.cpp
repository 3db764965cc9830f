// The replay reader, on arbitrary bytes: anything it accepts writes back to
// a file that reads the same. And the verifier on the same bytes: a verdict
// for every input, never a crash or a throw, its JSON one line, a rule named
// exactly when it refuses. (Tighter limits than the defaults keep each input
// to a fraction of a second.)
#include <cstdint>
#include <cstdlib>
#include <string>

#include "replay/replay_file.h"
#include "verify/verifier.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  const sq::Verdict v = sq::verifyReplay(text, sq::VerifyLimits{1 << 16, 60, 2000});
  const std::string json = v.json();
  if (json.find('\n') != std::string::npos || json.rfind("{\"verified\":", 0) != 0 || json.back() != '}') std::abort();
  if (v.verified != v.rule.empty() || v.reason.empty()) std::abort();

  const sq::ReplayParse p = sq::parseReplay(text);
  if (!p.replay) {
    if (p.error.rfind("line ", 0) != 0) std::abort();
    return 0;
  }
  const std::string once = sq::formatReplay(*p.replay);
  const sq::ReplayParse again = sq::parseReplay(once);
  if (!again.replay || sq::formatReplay(*again.replay) != once) std::abort();
  return 0;
}
