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

extern "C" __attribute__((visibility("default"))) bool shimmerquestling_check_hall(const std::string* url,
                                                                                 const std::string* name,
                                                                                 std::string* line) {
  const sq::SubmitOutcome o = sq::checkHall(*url, *name);
  *line = o.line;
  return o.verified;
}
