// The file a recording goes to. It is checked and made when the run starts,
// so that a path that cannot be written, that is not a regular file, or that
// is by any name (a link, "./", a hard link) the file the replay must never
// replace (the best-times file) is refused before any play. The replay is
// written at the end under a temporary name beside it and renamed into place,
// so that the file is at every moment the old one or the whole replay.
#pragma once
#include <memory>
#include <string>

#include "replay/replay_file.h"

namespace sq {

class ReplayOutput {
 public:
  struct Opened {
    std::unique_ptr<ReplayOutput> output;
    std::string error;  // when output is empty: one line saying why
  };
  // Checks `path` and makes it (empty) when it does not exist yet. `keep` is
  // the file it must not be, looked up like `path`.
  static Opened open(const std::string& path, const std::string& keep);

  // Removes the file made at the start if no replay was written to it.
  ~ReplayOutput();
  ReplayOutput(const ReplayOutput&) = delete;
  ReplayOutput& operator=(const ReplayOutput&) = delete;

  // Puts the replay in place of the file; "" when it is there whole,
  // otherwise one line saying why not (the old file then stays as it was).
  std::string write(const Replay& replay);

 private:
  ReplayOutput(std::string path, std::string target, bool made, unsigned mode, unsigned long long device,
               unsigned long long inode);

  std::string path_;    // as given, for messages
  std::string target_;  // the file itself, links followed
  bool made_;           // made empty at the start, so removed when nothing is written
  bool written_ = false;
  unsigned mode_;       // the permissions the written file keeps
  unsigned long long device_, inode_;
};

}  // namespace sq
