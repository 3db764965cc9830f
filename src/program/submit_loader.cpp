#include "submit_loader.h"

#include <dlfcn.h>
#include <pwd.h>
#include <unistd.h>

#include "module_loader.h"
#include "submit/submit_module.h"

namespace sq {

Submitted submitThroughModule(const std::string& url, const std::string& name, const std::string& replayText) {
  Submitted s;
  std::string why;
  void* module = loadProgramModule(SQ_MODULE_DIR, SQ_SUBMIT_MODULE_FILE, why);
  if (module == nullptr) {
    s.line = "cannot load the hall's module: " + why;
    return s;
  }
  auto submit = reinterpret_cast<ShimmerquestlingSubmit>(dlsym(module, SQ_SUBMIT_MODULE_ENTRY));
  if (submit == nullptr) {
    s.line = "the hall's module lacks its entry point: " + std::string(dlerror());
    return s;
  }
  s.verified = submit(&url, &name, &replayText, &s.line);
  return s;
}

std::string defaultHallName() {
  const passwd* pw = getpwuid(getuid());
  return pw && pw->pw_name ? pw->pw_name : "player";
}

}  // namespace sq
