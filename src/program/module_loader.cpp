#include "module_loader.h"

#include <dlfcn.h>

#include <filesystem>
#include <system_error>

namespace sq {

void* loadProgramModule(const std::string& installedDir, const std::string& file, std::string& why) {
  // The folder of the running program, from the kernel's link to it, so the
  // module is found wherever the package or the build tree was put.
  std::error_code ec;
  const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) {
    why = "cannot find the program's own folder for " + file;
    return nullptr;
  }
  const std::filesystem::path folder = self.parent_path();
  const std::filesystem::path places[] = {folder / installedDir / file, folder / file};
  why.clear();
  for (const std::filesystem::path& place : places) {
    if (!std::filesystem::exists(place, ec)) continue;
    if (void* module = dlopen(place.c_str(), RTLD_NOW | RTLD_LOCAL)) return module;
    why = dlerror();
  }
  if (why.empty()) why = "no " + file + " in " + places[0].parent_path().string();
  return nullptr;
}

}  // namespace sq
