#include "platform/files/data_folder.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>

namespace sq {
namespace {

constexpr const char* PROGRAM_FOLDER = "shimmerquestling";

bool isAbsolute(const char* path) { return path != nullptr && path[0] == '/'; }

}  // namespace

std::string pathIn(const std::string& folder, const std::string& name) {
  if (folder.empty()) return name;
  return folder.back() == '/' ? folder + name : folder + "/" + name;
}

std::string defaultDataFolder(const char* xdgDataHome, const char* home, std::string& error) {
  error.clear();
  // A relative XDG_DATA_HOME is invalid by the rules and ignored, so that
  // the table never depends on the folder the game was started from.
  if (isAbsolute(xdgDataHome)) return pathIn(xdgDataHome, PROGRAM_FOLDER);
  if (isAbsolute(home)) return pathIn(pathIn(home, ".local/share"), PROGRAM_FOLDER);
  error = "neither XDG_DATA_HOME nor HOME names a folder";
  return {};
}

std::string defaultCacheFolder(const char* xdgCacheHome, const char* home) {
  if (isAbsolute(xdgCacheHome)) return pathIn(xdgCacheHome, PROGRAM_FOLDER);
  if (isAbsolute(home)) return pathIn(pathIn(home, ".cache"), PROGRAM_FOLDER);
  return {};
}

std::string picturesFolder(const char* xdgPicturesDir, const std::string& dataFolder) {
  return isAbsolute(xdgPicturesDir) ? std::string(xdgPicturesDir) : dataFolder;
}

std::string makeFolder(const std::string& path) {
  if (path.empty()) return "no folder named";
  // Each folder of the path in turn, from the top: the ones that exist are
  // left as they are (a link to a folder included).
  for (std::size_t end = path.find('/', 1);; end = path.find('/', end + 1)) {
    const std::string part = path.substr(0, end);
    if (!part.empty() && part.back() != '/') {
      if (::mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) return std::strerror(errno);
      struct stat st {};
      if (::stat(part.c_str(), &st) != 0) return std::strerror(errno);
      if (!S_ISDIR(st.st_mode)) return part + " is not a folder";
    }
    if (end == std::string::npos) return {};
  }
}

}  // namespace sq
