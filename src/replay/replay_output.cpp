#include "replay/replay_output.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/files/posix_file_store.h"

namespace sq {

namespace {

bool sameFile(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

std::string refusal(const std::string& path, const std::string& why) { return "cannot record to " + path + ": " + why; }

std::string directoryOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

// A fresh file beside `target`, made exclusively; -1 with errno set when the
// directory takes no new file.
int makeTemporary(const std::string& target, std::string& name) {
  const std::size_t slash = target.rfind('/');
  name = directoryOf(target) + "/." + target.substr(slash == std::string::npos ? 0 : slash + 1) + ".XXXXXX";
  return mkostemp(name.data(), O_CLOEXEC);
}

bool writeAll(int fd, const std::string& text) {
  for (std::size_t done = 0; done < text.size();) {
    const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n == 0) errno = EIO;
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

}  // namespace

ReplayOutput::ReplayOutput(std::string path, std::string target, bool made, unsigned mode,
                           unsigned long long device, unsigned long long inode)
    : path_(std::move(path)), target_(std::move(target)), made_(made), mode_(mode), device_(device), inode_(inode) {}

ReplayOutput::Opened ReplayOutput::open(const std::string& path, const std::string& keep) {
  // The replay is renamed onto the file a link names: a link another user
  // planted in a shared folder would have it replace a file of theirs choosing.
  if (plantedLink(path)) return {nullptr, refusal(path, "it is a link another user made in a shared folder")};
  struct stat kept {};
  const bool keepExists = ::stat(keep.c_str(), &kept) == 0;
  struct stat before {};
  const bool existed = ::stat(path.c_str(), &before) == 0;
  if (existed) {
    if (keepExists && sameFile(before, kept)) return {nullptr, refusal(path, "that is the best-times file " + keep)};
    if (S_ISDIR(before.st_mode)) return {nullptr, refusal(path, "it is a directory")};
    if (!S_ISREG(before.st_mode)) return {nullptr, refusal(path, "it is not a regular file")};
  }
  // Without O_TRUNC: an old replay stays whole until the new one replaces it.
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0666);
  if (fd < 0) return {nullptr, refusal(path, std::strerror(errno))};
  struct stat opened {};
  const bool statted = ::fstat(fd, &opened) == 0;
  const int statError = errno;
  ::close(fd);
  if (!statted) return {nullptr, refusal(path, std::strerror(statError))};
  // A new name can still lead to the best-times file: "./" before it, or a
  // link to it while it does not exist yet. Then it has just been made.
  if (::stat(keep.c_str(), &kept) == 0 && sameFile(opened, kept)) {
    if (!existed) ::unlink(keep.c_str());
    return {nullptr, refusal(path, "that is the best-times file " + keep)};
  }
  if (!S_ISREG(opened.st_mode)) return {nullptr, refusal(path, "it is not a regular file")};

  char* resolved = ::realpath(path.c_str(), nullptr);
  if (!resolved) {
    const int error = errno;
    if (!existed) ::unlink(path.c_str());
    return {nullptr, refusal(path, std::strerror(error))};
  }
  std::unique_ptr<ReplayOutput> out(new ReplayOutput(path, resolved, !existed, opened.st_mode & 07777,
                                                     opened.st_dev, opened.st_ino));
  ::free(resolved);
  // The replay is renamed into place from beside it: make sure that can be done.
  std::string probe;
  const int probeFd = makeTemporary(out->target_, probe);
  if (probeFd < 0) return {nullptr, refusal(path, std::strerror(errno))};
  ::close(probeFd);
  ::unlink(probe.c_str());
  return {std::move(out), {}};
}

ReplayOutput::~ReplayOutput() {
  if (!made_ || written_) return;
  // Only the empty file made at the start, if it is still that file.
  struct stat now {};
  if (::stat(target_.c_str(), &now) == 0 && now.st_dev == device_ && now.st_ino == inode_ && now.st_size == 0)
    ::unlink(target_.c_str());
}

std::string ReplayOutput::write(const Replay& replay) {
  const std::string text = formatReplay(replay);
  // What the reader would refuse is not written (the recording stops short of it).
  if (text.size() > REPLAY_FILE_LIMIT)
    return "cannot write the replay " + path_ + ": larger than the 16 MiB a replay may hold; the game was not recorded";
  std::string temporary;
  const int fd = makeTemporary(target_, temporary);
  int why = fd < 0 ? errno : 0;
  if (why == 0) {
    if (!writeAll(fd, text) || ::fchmod(fd, mode_) != 0 || ::fsync(fd) != 0) why = errno;
    if (::close(fd) != 0 && why == 0) why = errno;
    if (why == 0 && ::rename(temporary.c_str(), target_.c_str()) != 0) why = errno;
    if (why != 0) ::unlink(temporary.c_str());
  }
  if (why != 0) return "cannot write the replay " + path_ + ": " + std::strerror(why) + "; the game was not recorded";
  written_ = true;
  return {};
}

}  // namespace sq
