/*
 * Passes Xlib a cache folder through the environment; the returned path, empty when none was set,
 * tells the later call what to make.
 */
#include "compose_cache.h"

#include <unistd.h>

#include <cstdlib>

#include "platform/files/data_folder.h"

namespace sq {

std::string nameComposeCache() {
  const char* named = std::getenv("XCOMPOSECACHE");
  if ((named != nullptr && *named != '\0') || geteuid() == 0) return {};
  const std::string programCache = defaultCacheFolder(std::getenv("XDG_CACHE_HOME"), std::getenv("HOME"));
  if (programCache.empty()) return {};
  const std::string folder = pathIn(programCache, "compose");
  // Overwrites, since a variable set but empty got past the first test.
  if (setenv("XCOMPOSECACHE", folder.c_str(), 1) != 0) return {};
  return folder;
}

void keepComposeCache(const std::string& folder) {
  if (!folder.empty()) makeFolder(folder);
}

}  // namespace sq
