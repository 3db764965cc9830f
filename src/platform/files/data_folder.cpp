#include "platform/files/data_folder.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string_view>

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

std::string userDirsPictures(const std::string& fileText, const char* home) {
  constexpr std::string_view KEY = "XDG_PICTURES_DIR=\"";
  std::string found;
  std::size_t start = 0;
  while (start < fileText.size()) {
    std::size_t end = fileText.find('\n', start);
    if (end == std::string::npos) end = fileText.size();
    std::string_view line(fileText.data() + start, end - start);
    start = end + 1;
    while (!line.empty() && (line.front() == ' ' || line.front() == '\t')) line.remove_prefix(1);
    if (!line.starts_with(KEY)) continue;
    line.remove_prefix(KEY.size());
    // The value up to its closing quote; a backslash takes the next byte as
    // it is (the file's quoting of " \ $ and `).
    std::string value;
    bool closed = false;
    for (std::size_t i = 0; i < line.size(); ++i) {
      if (line[i] == '\\' && i + 1 < line.size()) {
        value += line[++i];
      } else if (line[i] == '"') {
        closed = true;
        break;
      } else {
        value += line[i];
      }
    }
    if (!closed) continue;
    // The last line for the key counts, as when the shell reads the file.
    found.clear();
    if (value.starts_with("$HOME")) {
      const std::string rest = value.substr(5);
      if (!isAbsolute(home) || !(rest.empty() || rest.front() == '/')) continue;
      if (rest.find_first_not_of('/') == std::string::npos) continue;  // the home itself: none
      found = std::string(home) + rest;
    } else if (value.starts_with("/")) {
      found = value;
    }
  }
  return found;
}

std::string readUserDirs(const char* xdgConfigHome, const char* home) {
  std::string folder;
  if (isAbsolute(xdgConfigHome)) folder = xdgConfigHome;
  else if (isAbsolute(home)) folder = pathIn(home, ".config");
  else return {};
  // A small text file: anything larger, or anything but a regular file, is
  // not the one xdg-user-dirs writes and is not read.
  constexpr std::size_t MOST_BYTES = 64 * 1024;
  const int fd = ::open(pathIn(folder, "user-dirs.dirs").c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return {};
  std::string text;
  struct stat st {};
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
    char buf[4096];
    for (ssize_t n; (n = ::read(fd, buf, sizeof buf)) > 0 && text.size() <= MOST_BYTES;)
      text.append(buf, static_cast<std::size_t>(n));
    if (text.size() > MOST_BYTES) text.clear();
  }
  ::close(fd);
  return text;
}

std::string picturesFolder(const char* xdgPicturesDir, const std::string& userDirs, const std::string& dataFolder) {
  if (isAbsolute(xdgPicturesDir)) return xdgPicturesDir;
  return userDirs.empty() ? dataFolder : userDirs;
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
