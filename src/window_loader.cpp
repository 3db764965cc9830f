#include "window_loader.h"

#include <dlfcn.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <system_error>

#include "platform/console/failure.h"
#include "platform/hosts/sdl/window_module.h"

namespace sq {

namespace {

// The folder of the running program, from the kernel's link to it, so the
// module is found wherever the package or the build tree was put.
std::filesystem::path programFolder() {
  std::error_code ec;
  const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", ec);
  return ec ? std::filesystem::path() : self.parent_path();
}

}  // namespace

std::unique_ptr<Host> openWindowModule(const WindowSettings& settings) {
  const std::filesystem::path folder = programFolder();
  if (folder.empty()) throw HostStop{"cannot find the program's own folder for the window module"};
  // Installed: the private library folder beside the program's folder;
  // in the build tree: beside the program.
  const std::filesystem::path places[] = {folder / SQ_WINDOW_MODULE_DIR / SQ_WINDOW_MODULE_FILE,
                                          folder / SQ_WINDOW_MODULE_FILE};
  std::string why;
  void* module = nullptr;
  for (const std::filesystem::path& place : places) {
    std::error_code ec;
    if (!std::filesystem::exists(place, ec)) continue;
    // Kept loaded for the rest of the run: the host's code lives in it.
    module = dlopen(place.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (module != nullptr) break;
    why = dlerror();
  }
  if (module == nullptr) {
    if (why.empty()) why = std::string("no ") + SQ_WINDOW_MODULE_FILE + " in " + places[0].parent_path().string();
    throw HostStop{"cannot load the window module: " + why};
  }
  auto open = reinterpret_cast<ShimmerquestlingOpenWindow>(dlsym(module, SQ_WINDOW_MODULE_ENTRY));
  if (open == nullptr) throw HostStop{"the window module lacks its entry point: " + std::string(dlerror())};
  std::string error;
  Host* host = open(&settings, &error);
  if (host == nullptr) throw HostStop{error};
  return std::unique_ptr<Host>(host);
}

}  // namespace sq
