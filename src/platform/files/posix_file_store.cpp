#include "platform/files/posix_file_store.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <thread>
#include <utility>

#include "platform/console/failure.h"
#include "platform/files/data_folder.h"

namespace sq {
namespace {

// How often the lock is tried again while another program keeps it.
constexpr double LOCK_RETRY_SECONDS = 0.01;
// Names tried for the new contents before giving up: each is taken only
// when nothing of that name exists.
constexpr int TEMPORARY_NAME_TRIES = 100;

// What the failing system call was doing, which decides a few messages.
enum class Step { openExisting, openForWriting, createEntry, readData, writeData };

std::string directoryOf(const std::string& path) {
  const auto slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

bool directoryExists(const std::string& path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// The console's message for an operating-system error.
std::string messageFor(int error, Step step, const std::string& path) {
  switch (error) {
    case ENOENT:
      if (step == Step::openExisting && directoryExists(directoryOf(path))) return "File not found";
      return "Path not found";
    case ENOTDIR:
      return "Path not found";
    case EACCES:
    case EPERM:
    case EISDIR:
      return "Path/File access error";
    case EROFS:
    case ETXTBSY:
    case EBUSY:
    case EWOULDBLOCK:
      return "Permission denied";
    case EMFILE:
    case ENFILE:
      return "Too many files";
    case ENOSPC:
    case EDQUOT:
      // Creating an entry needs room in the directory; writing needs room on the disk.
      return step == Step::createEntry ? "Too many files" : "Disk full";
    case EFBIG:
      return "Disk full";
    case EIO:
      return "Device I/O error";
    case ENOMEDIUM:
      return "Disk not ready";
    case EMEDIUMTYPE:
      return "Disk-media error";
    case ENXIO:
    case ENODEV:
      return "Device unavailable";
    default:
      switch (step) {
        case Step::openExisting: return "File not found";
        case Step::openForWriting:
        case Step::createEntry: return "Path/File access error";
        default: return "Device I/O error";
      }
  }
}

[[noreturn]] void failWith(int error, Step step, const std::string& path) { fail(messageFor(error, step, path), ""); }

// A name for new contents beside `target`, different at each attempt and
// between programs: the process, a steady clock reading and the attempt.
std::string temporaryNameFor(const std::string& target, int attempt) {
  const auto ticks = static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
  const std::uint64_t mixed = (ticks * 0x9E3779B97F4A7C15ull) ^ (static_cast<std::uint64_t>(::getpid()) << 20) ^
                              static_cast<std::uint64_t>(attempt);
  char suffix[16];
  std::snprintf(suffix, sizeof suffix, "%08x", static_cast<unsigned>((mixed >> 32) ^ mixed));
  return target + ".new-" + suffix;
}

class Descriptor {
 public:
  explicit Descriptor(int fd = -1) : fd_(fd) {}
  Descriptor(Descriptor&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  Descriptor& operator=(Descriptor&& other) noexcept {
    reset(std::exchange(other.fd_, -1));
    return *this;
  }
  ~Descriptor() { reset(); }
  int get() const { return fd_; }
  bool valid() const { return fd_ >= 0; }
  void reset(int fd = -1) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = fd;
  }
  // Closes and reports the close's own error (0 when none).
  int close() {
    const int fd = std::exchange(fd_, -1);
    return fd >= 0 && ::close(fd) != 0 ? errno : 0;
  }

 private:
  int fd_;
};

class PosixReader : public FileReader {
 public:
  PosixReader(Descriptor fd, std::string path) : fd_(std::move(fd)), path_(std::move(path)) {}
  std::size_t read(char* buffer, std::size_t size) override {
    for (;;) {
      const ssize_t n = ::read(fd_.get(), buffer, size);
      if (n >= 0) return static_cast<std::size_t>(n);
      if (errno != EINTR) failWith(errno, Step::readData, path_);
    }
  }

 private:
  Descriptor fd_;
  std::string path_;
};

void writeAll(int fd, std::string_view bytes, const std::string& path) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) failWith(errno, Step::writeData, path);
    if (n == 0) fail("Disk full", "");
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
}

// Removes the empty file made for a link to a file not there yet, if it is
// still that file, so that a save that fails leaves nothing new behind.
void removeMadeFile(const std::string& path, const struct stat& made) {
  struct stat now {};
  if (::lstat(path.c_str(), &now) == 0 && now.st_ino == made.st_ino && now.st_dev == made.st_dev && now.st_size == 0)
    ::unlink(path.c_str());
}

// New contents in a file beside the target, renamed over it at commit.
class ReplacingWriter : public FileWriter {
 public:
  // `made`: the target was made empty for this save, and goes again without a commit.
  ReplacingWriter(Descriptor fd, std::string temporary, std::string target, std::optional<struct stat> made)
      : fd_(std::move(fd)), temporary_(std::move(temporary)), target_(std::move(target)), made_(made) {}
  ~ReplacingWriter() override {
    if (!committed_) {
      fd_.reset();
      ::unlink(temporary_.c_str());
      if (made_) removeMadeFile(target_, *made_);
    }
  }
  void write(std::string_view bytes) override { writeAll(fd_.get(), bytes, target_); }
  void commit() override {
    if (::fsync(fd_.get()) != 0) failWith(errno, Step::writeData, target_);
    if (const int error = fd_.close()) failWith(error, Step::writeData, target_);
    if (::rename(temporary_.c_str(), target_.c_str()) != 0) failWith(errno, Step::writeData, target_);
    committed_ = true;
    // The rename itself reaches the disk with the directory; where the
    // directory cannot be synced the file is still whole, old or new.
    Descriptor directory(::open(directoryOf(target_).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (directory.valid()) ::fsync(directory.get());
  }

 private:
  Descriptor fd_;
  std::string temporary_;
  std::string target_;
  std::optional<struct stat> made_;
  bool committed_ = false;
};

// The file itself rewritten from its first byte and cut to the new length at
// commit, for a directory that takes no new entry. The new contents are
// written before the cut, so a reader that takes the leading lines finds
// them whole at every instant but a torn write of the disk itself.
class InPlaceWriter : public FileWriter {
 public:
  InPlaceWriter(Descriptor fd, std::string path) : fd_(std::move(fd)), path_(std::move(path)) {}
  void write(std::string_view bytes) override {
    writeAll(fd_.get(), bytes, path_);
    length_ += static_cast<off_t>(bytes.size());
  }
  void commit() override {
    if (::ftruncate(fd_.get(), length_) != 0) failWith(errno, Step::writeData, path_);
    if (::fsync(fd_.get()) != 0) failWith(errno, Step::writeData, path_);
    if (const int error = fd_.close()) failWith(error, Step::writeData, path_);
  }

 private:
  Descriptor fd_;
  std::string path_;
  off_t length_ = 0;
};

class FileLockOf : public FileLock {
 public:
  explicit FileLockOf(Descriptor fd) : fd_(std::move(fd)) {}
  ~FileLockOf() override {
    if (fd_.valid()) ::flock(fd_.get(), LOCK_UN);
  }

 private:
  Descriptor fd_;
};

}  // namespace

bool plantedLink(const std::string& path) {
  struct stat link {};
  if (::lstat(path.c_str(), &link) != 0 || !S_ISLNK(link.st_mode)) return false;
  struct stat folder {};
  if (::stat(directoryOf(path).c_str(), &folder) != 0) return false;
  // Shared: sticky, and writable by others than its owner, whether by all
  // or by a group (a team's folder, mode 1770), where the kernel's own
  // protection of links does not reach.
  if ((folder.st_mode & S_ISVTX) == 0 || (folder.st_mode & (S_IWOTH | S_IWGRP)) == 0) return false;
  return link.st_uid != ::geteuid() && link.st_uid != folder.st_uid;
}

PosixFileStore::PosixFileStore(std::string directory) : directory_(std::move(directory)) {}

std::string PosixFileStore::pathOf(const std::string& name) const { return pathIn(directory_, name); }

std::unique_ptr<FileReader> PosixFileStore::openForReading(const std::string& name) {
  const std::string path = pathOf(name);
  // A pipe would block the open (and the lock held meanwhile), a device
  // such as /dev/zero would never end: only a regular file is opened, and
  // never in a way that waits or takes a terminal.
  // Links are resolved by the kernel, which applies its own protections; a
  // link planted by another user in a shared folder is not followed at all.
  if (plantedLink(path)) failWith(EACCES, Step::openExisting, path);
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) failWith(errno, Step::openExisting, path);
  if (!S_ISREG(st.st_mode)) failWith(EACCES, Step::openExisting, path);
  Descriptor fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
  if (!fd.valid()) failWith(errno, Step::openExisting, path);
  // What was opened may have been put in place of the file looked at.
  struct stat opened {};
  if (::fstat(fd.get(), &opened) != 0 || !S_ISREG(opened.st_mode) || opened.st_ino != st.st_ino ||
      opened.st_dev != st.st_dev)
    failWith(EACCES, Step::openExisting, path);
  return std::make_unique<PosixReader>(std::move(fd), path);
}

std::unique_ptr<FileWriter> PosixFileStore::openForWriting(const std::string& name) {
  const std::string path = pathOf(name);
  // The file replaced: the one at the name, or the one a link there names.
  std::string target = path;
  // An existing file must be one this program may write, or it is refused
  // and left untouched, as an in-place rewrite would be.
  Descriptor existing;
  struct stat old {};
  bool madeForLink = false;  // the kernel made the file a link names, empty
  const bool named = ::lstat(path.c_str(), &old) == 0;
  const int lookupError = errno;
  if (named && S_ISLNK(old.st_mode)) {
    // The kernel resolves the link, with its own protections; a link planted
    // by another user in a shared folder is not followed at all.
    if (plantedLink(path)) failWith(EACCES, Step::openForWriting, path);
    const bool there = ::stat(path.c_str(), &old) == 0;
    if (there) {
      if (S_ISDIR(old.st_mode)) failWith(EISDIR, Step::openForWriting, path);
      if (!S_ISREG(old.st_mode)) failWith(EACCES, Step::openForWriting, path);
      existing.reset(::open(path.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
    } else if (errno == ENOENT) {
      // A link to a file not there yet: the file it names is made, empty,
      // and then replaced like any other (or removed again on a failure).
      existing.reset(::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | O_NOCTTY | O_NONBLOCK, 0666));
      madeForLink = existing.valid();
    } else {
      failWith(errno, Step::openForWriting, path);
    }
    if (!existing.valid()) failWith(errno, there ? Step::openForWriting : Step::createEntry, path);
    if (::fstat(existing.get(), &old) != 0 || !S_ISREG(old.st_mode)) failWith(EACCES, Step::openForWriting, path);
    // The new contents are renamed onto the very file the kernel opened.
    char* resolved = ::realpath(path.c_str(), nullptr);
    struct stat found {};
    const bool same = resolved && ::lstat(resolved, &found) == 0 && found.st_ino == old.st_ino && found.st_dev == old.st_dev;
    if (same) target = resolved;
    ::free(resolved);
    if (!same) failWith(EACCES, Step::openForWriting, path);
  } else if (named) {
    if (S_ISDIR(old.st_mode)) failWith(EISDIR, Step::openForWriting, target);
    // Devices, pipes and the like are never replaced by a rename.
    if (!S_ISREG(old.st_mode)) failWith(EACCES, Step::openForWriting, target);
    existing.reset(::open(target.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY | O_NOFOLLOW | O_NONBLOCK));
    if (!existing.valid()) failWith(errno, Step::openForWriting, target);
    struct stat opened {};
    if (::fstat(existing.get(), &opened) != 0 || !S_ISREG(opened.st_mode) || opened.st_ino != old.st_ino ||
        opened.st_dev != old.st_dev)
      failWith(EACCES, Step::openForWriting, target);
  } else if (lookupError != ENOENT) {
    failWith(lookupError, Step::openForWriting, target);
  }

  // The new contents go to a name of their own beside the target, taken only
  // where nothing of that name exists, so that whatever else lies there (a
  // leftover, another program's new contents, a stray directory) is never
  // touched and never stands in the way.
  Descriptor fd;
  std::string temporary;
  int error = EEXIST;
  for (int attempt = 0; attempt < TEMPORARY_NAME_TRIES && error == EEXIST; ++attempt) {
    temporary = temporaryNameFor(target, attempt);
    fd.reset(::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY | O_NOFOLLOW, 0666));
    error = fd.valid() ? 0 : errno;
  }
  if (!fd.valid()) {
    if (existing.valid() && (error == EACCES || error == EPERM)) {
      return std::make_unique<InPlaceWriter>(std::move(existing), target);
    }
    if (madeForLink) removeMadeFile(target, old);
    failWith(error, existing.valid() && !madeForLink ? Step::openForWriting : Step::createEntry, target);
  }
  // From here the writer removes the new file on every way out but a commit.
  const int newFile = fd.get();
  auto writer = std::make_unique<ReplacingWriter>(std::move(fd), temporary, target,
                                                  madeForLink ? std::optional<struct stat>(old) : std::nullopt);
  // The replacement keeps the owner (where this program may give it) and
  // the permissions the file had.
  if (existing.valid()) {
    if (::fchown(newFile, old.st_uid, old.st_gid) != 0) {
      // Not the owner's to give: the file becomes this program's own.
    }
    ::fchmod(newFile, old.st_mode & 07777);
  }
  return writer;
}

std::unique_ptr<FileLock> PosixFileStore::lock(const std::string& name, const LockWait& whileWaiting) {
  // The lock is a file of this program's own beside the file it guards,
  // readable and writable by this user alone, so that no other user can
  // hold it (anyone who may read a directory may lock the directory itself).
  const std::string path = pathOf(name + LOCK_FILE_SUFFIX);
  Descriptor fd(::open(path.c_str(), O_RDONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY | O_NONBLOCK, 0600));
  struct stat st {};
  // Where no lock of this user's can be had (a directory that takes no new
  // file, a lock file someone else made), the save goes on without one: the
  // file operations that follow report what is wrong with the directory,
  // and a save replaces the file whole either way.
  if (!fd.valid() || ::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::geteuid())
    return std::make_unique<FileLockOf>(Descriptor());
  if ((st.st_mode & 077) != 0) ::fchmod(fd.get(), 0600);
  const auto retry = std::chrono::duration<double>(LOCK_RETRY_SECONDS);
  // Only another game of this user's can keep it, and only while it saves:
  // the wait lasts as long as that, and the waiter may end it (a quit).
  while (::flock(fd.get(), LOCK_EX | LOCK_NB) != 0) {
    if (errno != EWOULDBLOCK && errno != EINTR) return std::make_unique<FileLockOf>(Descriptor());
    const auto now = std::chrono::steady_clock::now();
    if (whileWaiting) whileWaiting(LOCK_RETRY_SECONDS);
    // The other program lets go in real time, whatever time the waiter keeps.
    std::this_thread::sleep_until(now + std::chrono::duration_cast<std::chrono::steady_clock::duration>(retry));
  }
  return std::make_unique<FileLockOf>(std::move(fd));
}

}  // namespace sq
