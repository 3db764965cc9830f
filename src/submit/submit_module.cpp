/*
 * Forwards the strings behind its pointers to submitToHall, copies the resulting line into the
 * caller's string and returns the verdict; all four pointers must refer to live strings.
 */
#include "submit/submit_module.h"

#include "submit/hall_client.h"

extern "C" __attribute__((visibility("default"))) bool shimmerquestling_submit(const std::string* url,
                                                                             const std::string* name,
                                                                             const std::string* replay,
                                                                             std::string* line) {
  const sq::SubmitOutcome o = sq::submitToHall(*url, *name, *replay);
  *line = o.line;
  return o.verified;
}
