// Helpers for tests on real files: a fresh directory per test, processes
// that run a case unprivileged or under a file-size limit, and a run of the
// best-times step on a headless console.
#pragma once
#include <functional>
#include <string>
#include <vector>

#include "scores/best_times.h"

namespace sq::test {

// A fresh empty directory, removed with everything in it when destroyed.
class ScratchDirectory {
 public:
  ScratchDirectory();
  ~ScratchDirectory();
  ScratchDirectory(const ScratchDirectory&) = delete;
  ScratchDirectory& operator=(const ScratchDirectory&) = delete;
  const std::string& path() const { return path_; }
  std::string operator/(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

void writeFile(const std::string& path, const std::string& bytes);
// The names in the directory, sorted ("." and ".." left out).
std::vector<std::string> entriesOf(const std::string& directory);
// The file's bytes, or "<none>" when it cannot be read.
std::string readFile(const std::string& path);
// The bytes the program writes for a table: ten lines of " n \r\n".
std::string tableBytes(const BestTimes& table);
BestTimes emptyTable();

// The user the unprivileged cases run as, and whether this process can
// become it (true when running as root); when not root, the cases run as
// the current user, whom permission bits already bind.
constexpr unsigned UNPRIVILEGED_UID = 65534, UNPRIVILEGED_GID = 65534;
// Gives the directory (and what is in it) to the user the case runs as.
void giveToCaseUser(const std::string& path);

// A second unprivileged user, for cases between two users.
constexpr unsigned OTHER_UID = 65533, OTHER_GID = 65533;

struct ChildOptions {
  bool unprivileged = false;
  unsigned uid = UNPRIVILEGED_UID, gid = UNPRIVILEGED_GID;  // whom an unprivileged child runs as
  long fileSizeLimit = -1;  // bytes, with SIGXFSZ ignored; -1 for none
  unsigned timeLimit = 0;   // seconds before the child is killed; 0 for none
};
// Runs body in a child process and returns what it returned, or "child
// crashed" (killed at its time limit, say).
std::string inChild(const ChildOptions& options, const std::function<std::string()>& body);

// How a run of the best-times step ended.
struct StepRun {
  bool ended = false;                   // endProgram, after the list and Enter
  std::string failure;                  // "message in where" of a failure that escaped
  std::vector<std::string> listed;      // rows 1-11 when the closing prompt waited
  std::string firstRowColours;
  double endedAt = 0;                   // the host's seconds when the step ended
  std::vector<std::string> shownWaiting;  // rows 1-11 at the last wait before the list
  std::string summary() const;          // "ended" or the failure
};
struct StepOptions {
  double quitAt = -1;  // the host's seconds at which the player quits; -1 never
  double idleLimit = 2;  // seconds the program may wait with no key to come
};
// Runs recordBestTime on a headless console on the graphics screen in the
// result colour, with SCORES.DAT in `directory`, answering the prompt.
StepRun runBestTimesStep(const std::string& directory, float time, const StepOptions& options = {});
// The same with SCORES.DAT in any store.
StepRun runBestTimesStep(FileStore& store, float time, const StepOptions& options = {});

}  // namespace sq::test
