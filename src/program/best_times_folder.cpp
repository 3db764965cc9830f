#include "best_times_folder.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "platform/console/failure.h"
#include "platform/files/data_folder.h"
#include "platform/files/posix_file_store.h"
#include "scores/best_times.h"
#include "scores/text_file.h"

namespace sq {
namespace {

constexpr const char* CHOOSE = "choose another folder with --data-dir DIR";
// The longest the start waits for another game's lock before it leaves the
// old table where it is.
constexpr double OLD_TABLE_LOCK_WAIT = 2.0;

bool isRegularFile(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// Whether `store` holds a SCORES.DAT that the game reads as its ten best
// times, of no more bytes than the reader takes; its bytes when it does.
bool readTable(FileStore& store, std::string& bytes) {
  try {
    TextFile file(store);
    openTextFile(file, BEST_TIMES_FILE, TextFileMode::forReading);
    for (int i = 0; i < 10; ++i) readNumberItem(file);
    closeTextFile(file);
    auto reader = store.openForReading(BEST_TIMES_FILE);
    bytes.clear();
    char buffer[4096];
    while (const std::size_t n = reader->read(buffer, sizeof buffer)) {
      bytes.append(buffer, n);
      if (bytes.size() > TEXT_FILE_READ_LIMIT) return false;
    }
    return true;
  } catch (const Failure&) {
    return false;
  }
}

// A player who kept the table in the current directory (where earlier
// versions kept it) finds it again: when the data folder has no table yet
// and the current directory has one, it is copied over, byte for byte, once.
// The old file is left where it was.
void bringOldTable(const std::string& folder, std::vector<std::string>& notes) {
  const std::string to = pathIn(folder, BEST_TIMES_FILE);
  const auto absent = [&to] {
    struct stat st {};
    return ::lstat(to.c_str(), &st) != 0 && errno == ENOENT;
  };
  PosixFileStore here;
  std::string bytes;
  if (!absent() || !readTable(here, bytes)) return;
  // Under the table's lock, so that a game saving its first time meanwhile
  // is never overwritten; one that keeps the lock too long has a table.
  PosixFileStore data(folder);
  std::unique_ptr<FileLock> lock;
  try {
    double waited = 0;
    lock = data.lock(BEST_TIMES_FILE, [&waited](double seconds) {
      waited += seconds;
      if (waited > OLD_TABLE_LOCK_WAIT) fail("Permission denied", "");
    });
  } catch (const Failure&) {
    return;
  }
  if (!absent()) return;
  char* cwd = ::getcwd(nullptr, 0);
  const std::string from = cwd ? pathIn(cwd, BEST_TIMES_FILE) : "./" + BEST_TIMES_FILE;
  std::free(cwd);
  try {
    auto writer = data.openForWriting(BEST_TIMES_FILE);
    writer->write(bytes);
    writer->commit();
  } catch (const Failure& failure) {
    notes.push_back("the best times in " + from + " could not be copied to " + to + ": " + failure.message);
    return;
  }
  notes.push_back("best times copied from " + from + " to " + to + " (the old file stays as it was)");
}

}  // namespace

BestTimesFolder settleBestTimesFolder(const Options& options) {
  BestTimesFolder result;
  std::string folder = options.dataDir;
  if (folder.empty()) {
    std::string why;
    folder = defaultDataFolder(std::getenv("XDG_DATA_HOME"), std::getenv("HOME"), why);
    if (folder.empty()) {
      result.error = "no folder for the best times: " + why + "; " + CHOOSE;
      return result;
    }
  }
  if (!options.replayFile.empty()) {
    result.path = folder;
    return result;
  }
  // Today's board keeps its times in no table: the folder is made for the
  // screenshots, and a folder that cannot be had costs no game.
  if (options.daily) {
    makeFolder(folder);
    result.path = folder;
    return result;
  }
  if (const std::string why = makeFolder(folder); !why.empty()) {
    result.error = "cannot make the folder for the best times, " + folder + ": " + why + "; " + CHOOSE;
    return result;
  }
  if (options.dataDir.empty()) bringOldTable(folder, result.notes);

  // A table is kept where the file can be written, or, when there is none
  // yet, where the folder takes a new file. One that can only be read still
  // plays: the game shows it, and says at the end when a new time is lost.
  const std::string table = pathIn(folder, BEST_TIMES_FILE);
  const bool present = isRegularFile(table);
  const bool writable = present ? ::access(table.c_str(), W_OK) == 0 : ::access(folder.c_str(), W_OK | X_OK) == 0;
  if (!writable) {
    const std::string why = std::strerror(errno);
    if (present && ::access(table.c_str(), R_OK) == 0) {
      result.notes.push_back("the best times in " + table + " can be read but not saved (" + why +
                             "): a new best time will not be kept; " + CHOOSE);
    } else {
      result.error = "cannot keep the best times in " + folder + ": " + why + "; " + CHOOSE;
      return result;
    }
  }
  result.path = folder;
  return result;
}

}  // namespace sq
