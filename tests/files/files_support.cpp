/*
 * Gives tests real files to work on, forked processes to run cases in and a scripted player for
 * the best-times step, and turns what happened into strings that a test can compare. Under root,
 * giveToCaseUser hands files over to the ids that inChild switches to by default, so it has to run
 * before the child starts. inChild brings its body's result back through a pipe, because memory
 * changed in a forked child is not seen by the parent. runBestTimesStep drives the step from the
 * host's idle callback and learns how it ended from the exception that leaves it.
 */
#include "files_support.h"

#include <grp.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "game/game_setup.h"
#include "platform/hosts/headless/headless_host.h"
#include "platform/hosts/headless/screen_capture.h"
#include "platform/console/number_format.h"
#include "platform/files/posix_file_store.h"

namespace sq::test {

namespace fs = std::filesystem;

ScratchDirectory::ScratchDirectory() {
  std::string pattern = (fs::temp_directory_path() / "sq-files-XXXXXX").string();
  // mkdtemp creates the directory and overwrites the X's in place, so it needs a writable buffer,
  // and pattern holds the real path afterwards.
  if (!mkdtemp(pattern.data())) std::abort();
  path_ = pattern;
}

ScratchDirectory::~ScratchDirectory() {
  std::error_code ignored;
  // Read-only cases leave directories the removal could not enter.
  for (auto it = fs::recursive_directory_iterator(path_, ignored); it != fs::recursive_directory_iterator(); ++it)
    if (it->is_directory(ignored) && !it->is_symlink(ignored)) fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ignored);
  // The walk yields only what lies inside path_, so the directory itself gets its permissions
  // here.
  fs::permissions(path_, fs::perms::owner_all, fs::perm_options::add, ignored);
  fs::remove_all(path_, ignored);
}

void writeFile(const std::string& path, const std::string& bytes) {
  // Binary mode keeps the given bytes exact, with no translation of line ends.
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
}

std::vector<std::string> entriesOf(const std::string& directory) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(directory)) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return "<none>";
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

std::string tableBytes(const BestTimes& table) {
  std::string out;
  for (const float slot : table) out += numberText(slot) + "\r\n";
  return out;
}

BestTimes emptyTable() {
  BestTimes t;
  t.fill(EMPTY_BEST_TIME);
  return t;
}

void giveToCaseUser(const std::string& path) {
  if (geteuid() != 0) return;
  std::error_code ignored;
  if (chown(path.c_str(), UNPRIVILEGED_UID, UNPRIVILEGED_GID) != 0) std::abort();
  // chown above follows a link, while lchown below changes a link itself and leaves its target
  // alone.
  if (fs::is_directory(path) && !fs::is_symlink(path))
    for (const auto& entry : fs::recursive_directory_iterator(path))
      if (lchown(entry.path().c_str(), UNPRIVILEGED_UID, UNPRIVILEGED_GID) != 0) std::abort();
}

std::string inChild(const ChildOptions& options, const std::function<std::string()>& body) {
  int fds[2];
  if (pipe(fds) != 0) std::abort();
  const pid_t pid = fork();
  if (pid < 0) std::abort();
  if (pid == 0) {
    close(fds[0]);
    std::string result;
    // The order matters: after setuid the process may no longer change its groups. The first call
    // that fails stops the chain, and body is then not run.
    if (options.unprivileged && geteuid() == 0 &&
        (setgroups(0, nullptr) != 0 || setgid(options.gid) != 0 || setuid(options.uid) != 0)) {
      result = "could not drop privileges";
    } else {
      if (options.timeLimit > 0) alarm(options.timeLimit);
      if (options.fileSizeLimit >= 0) {
        // With the signal ignored, a write past the limit fails with an error that body can
        // handle, instead of killing the child.
        signal(SIGXFSZ, SIG_IGN);
        const rlimit limit{static_cast<rlim_t>(options.fileSizeLimit), static_cast<rlim_t>(options.fileSizeLimit)};
        if (setrlimit(RLIMIT_FSIZE, &limit) != 0) std::abort();
      }
      result = body();
    }
    const char* p = result.data();
    // write may take only part of the bytes, so the loop goes on from where it stopped.
    for (std::size_t left = result.size(); left > 0;) {
      const ssize_t n = write(fds[1], p, left);
      if (n <= 0) break;
      p += n;
      left -= static_cast<std::size_t>(n);
    }
    // _exit skips exit handlers and the flushing of stdio buffers copied from the parent, and
    // keeps the child from returning into the caller's test.
    _exit(0);
  }
  // While the parent held this end open, the read loop would never see the end of the data.
  close(fds[1]);
  std::string result;
  char buf[512];
  for (ssize_t n; (n = read(fds[0], buf, sizeof buf)) > 0;) result.append(buf, static_cast<std::size_t>(n));
  close(fds[0]);
  int status = 0;
  // Waiting comes after reading: a child with more output than the pipe holds would block in write
  // while the parent waited for it.
  waitpid(pid, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return "child crashed";
  return result;
}

std::string StepRun::summary() const { return ended ? "ended" : failure; }

StepRun runBestTimesStep(const std::string& directory, float time, const StepOptions& options) {
  PosixFileStore store(directory);
  return runBestTimesStep(store, time, options);
}

StepRun runBestTimesStep(FileStore& store, float time, const StepOptions& options) {
  HeadlessHost host;
  if (options.quitAt >= 0) host.quitAt(options.quitAt);
  host.setIdleLimit(options.idleLimit);
  Console con(host);
  con.setScreenMode(GRAPHICS_640x480);
  con.setColours(RESULT_COLOUR);
  StepRun run;
  host.whenIdle = [&](HeadlessHost& h) {
    const Screen& s = con.screen();
    if (run.listed.empty() && s.mode() == GRAPHICS_640x480) {
      run.shownWaiting.clear();
      for (int row = 1; row <= 11; ++row) run.shownWaiting.push_back(screenRow(s, row));
    }
    // Once listed is filled this returns early, so Enter is typed only once.
    if (h.scriptLeft() > 0 || !run.listed.empty() || s.mode() != GRAPHICS_640x480) return;
    // rfind from position 0 tests for a prefix, so row 11 may hold more text after the prompt.
    if (screenRow(s, 11).rfind(CLOSING_PROMPT, 0) != 0) return;
    for (int row = 1; row <= 11; ++row) run.listed.push_back(screenRow(s, row));
    run.firstRowColours = colourRow(s, 1);
    h.type("\r");
  };
  try {
    recordBestTime(con, time, store);
  } catch (const ProgramEnd& end) {
    // A nonzero exit code leaves ended false and failure empty, so summary() gives an empty
    // string.
    run.ended = end.exitCode == 0;
  } catch (const Failure& f) {
    run.failure = f.message + " in " + f.where;
  } catch (const HostStop& stop) {
    run.failure = "host stopped: " + stop.reason;
  }
  run.endedAt = host.now();
  return run;
}

}  // namespace sq::test
