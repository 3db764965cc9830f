/*
 * Reaches the hall of fame through a module that is loaded only when one of these calls needs it.
 * Entry points are looked up by name and cast to the function types of the module's header, and a
 * failed lookup ends as text for the player. A live run looks its entry points up once, in the
 * constructor; after that a non-null run handle is what the other methods test.
 */
#include "submit_loader.h"

#include <dlfcn.h>
#include <pwd.h>
#include <unistd.h>

#include "module_loader.h"
#include "submit/submit_module.h"

namespace sq {

namespace {

// The module's entry point of that name, or null with `line` saying why.
void* moduleEntry(const char* entry, std::string& line) {
  std::string why;
  void* module = loadProgramModule(SQ_MODULE_DIR, SQ_SUBMIT_MODULE_FILE, why);
  if (module == nullptr) {
    line = "cannot load the hall's module: " + why;
    return nullptr;
  }
  void* f = dlsym(module, entry);
  if (f == nullptr) line = "the hall's module lacks its entry point: " + std::string(dlerror());
  return f;
}

}  // namespace

Submitted submitThroughModule(const std::string& url, const std::string& name, const std::string& replayText) {
  Submitted s;
  auto submit = reinterpret_cast<ShimmerquestlingSubmit>(moduleEntry(SQ_SUBMIT_MODULE_ENTRY, s.line));
  if (submit != nullptr) s.verified = submit(&url, &name, &replayText, &s.line);
  return s;
}

Submitted checkHallThroughModule(const std::string& url, const std::string& name) {
  Submitted s;
  auto check = reinterpret_cast<ShimmerquestlingCheckHall>(moduleEntry(SQ_SUBMIT_MODULE_CHECK, s.line));
  if (check != nullptr) s.verified = check(&url, &name, &s.line);
  return s;
}

LiveLink::LiveLink(const std::string& url, const std::string& name, bool daily) {
  auto begin = reinterpret_cast<ShimmerquestlingLiveBegin>(moduleEntry(SQ_SUBMIT_MODULE_LIVE_BEGIN, why_));
  // Each lookup runs only if the one before succeeded, so why_ keeps the first failure and a
  // non-null settled_ means all four were found. The run begins last, so none is opened that could
  // not be finished.
  line_ = begin ? moduleEntry(SQ_SUBMIT_MODULE_LIVE_LINE, why_) : nullptr;
  finish_ = line_ ? moduleEntry(SQ_SUBMIT_MODULE_LIVE_FINISH, why_) : nullptr;
  settled_ = finish_ ? moduleEntry(SQ_SUBMIT_MODULE_LIVE_SETTLED, why_) : nullptr;
  if (settled_ != nullptr) run_ = begin(&url, &name, daily, &boardLine_, &why_);
}

LiveLink::~LiveLink() {
  if (run_ != nullptr) finish(false);
}

void LiveLink::send(const std::string& line) {
  if (run_ != nullptr) reinterpret_cast<ShimmerquestlingLiveLine>(line_)(run_, &line);
}

bool LiveLink::settled(double seconds) {
  // Without a run there is nothing to wait for, so the answer is true at once.
  return run_ == nullptr || reinterpret_cast<ShimmerquestlingLiveSettled>(settled_)(run_, seconds);
}

Submitted LiveLink::finish(bool ended) {
  Submitted s;
  if (run_ == nullptr) {
    s.line = why_;
    return s;
  }
  s.verified = reinterpret_cast<ShimmerquestlingLiveFinish>(finish_)(run_, ended, &s.line);
  // Clearing the handle keeps the destructor from finishing the run again and turns later send()
  // calls into no-ops.
  run_ = nullptr;
  return s;
}

std::string defaultHallName() {
  const passwd* pw = getpwuid(getuid());
  return pw && pw->pw_name ? pw->pw_name : "player";
}

}  // namespace sq
