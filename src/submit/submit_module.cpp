/*
 * Lets a program that loads this module reach the hall through plain C-named functions. Submitting
 * and checking are single calls, while a live run goes from begin, through line and settled calls,
 * to one finish. Nothing is kept here between calls: a live run's state sits behind the pointer
 * begin returns.
 */
#include "submit/submit_module.h"

#include "submit/hall_client.h"
#include "submit/live_client.h"

// The unmangled name must equal the header's lookup string, and default visibility keeps it
// exported even in a build that hides symbols.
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

extern "C" __attribute__((visibility("default"))) void* shimmerquestling_live_begin(const std::string* url,
                                                                                  const std::string* name, bool daily,
                                                                                  std::string* boardLine,
                                                                                  std::string* line) {
  const sq::LiveDeal deal = sq::dealLiveRun(*url, *name, daily);
  if (!deal.dealt) {
    *line = deal.line;
    return nullptr;
  }
  std::unique_ptr<sq::LiveClient> run = sq::LiveClient::open(*url, deal, *line);
  // Written only once the connection is open, so the caller must test the returned pointer before
  // using the board line.
  if (run) *boardLine = deal.boardLine;
  // Ownership passes to the caller, and only the finish call takes it back.
  return run.release();
}

extern "C" __attribute__((visibility("default"))) void shimmerquestling_live_line(void* run, const std::string* line) {
  static_cast<sq::LiveClient*>(run)->send(*line);
}

extern "C" __attribute__((visibility("default"))) bool shimmerquestling_live_settled(void* run, double seconds) {
  return static_cast<sq::LiveClient*>(run)->settled(seconds);
}

extern "C" __attribute__((visibility("default"))) bool shimmerquestling_live_finish(void* run, bool ended,
                                                                                  std::string* line) {
  // Owning the run again destroys it on return, so the pointer must not be used afterwards, nor
  // finished twice.
  std::unique_ptr<sq::LiveClient> client(static_cast<sq::LiveClient*>(run));
  const sq::LiveClient::Ending e = client->finish(ended);
  *line = e.line;
  return e.witnessed;
}
