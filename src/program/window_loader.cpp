#include "window_loader.h"

#include <dlfcn.h>

#include <string>

#include "module_loader.h"
#include "platform/console/failure.h"
#include "platform/hosts/sdl/window_module.h"

namespace sq {

std::unique_ptr<Host> openWindowModule(const WindowSettings& settings) {
  // Kept loaded for the rest of the run: the host's code lives in it.
  std::string why;
  void* module = loadProgramModule(SQ_MODULE_DIR, SQ_WINDOW_MODULE_FILE, why);
  if (module == nullptr) throw HostStop{"cannot load the window module: " + why};
  auto open = reinterpret_cast<ShimmerquestlingOpenWindow>(dlsym(module, SQ_WINDOW_MODULE_ENTRY));
  if (open == nullptr) throw HostStop{"the window module lacks its entry point: " + std::string(dlerror())};
  std::string error;
  Host* host = open(&settings, &error);
  if (host == nullptr) throw HostStop{error};
  return std::unique_ptr<Host>(host);
}

}  // namespace sq
