// The file store of a real directory (the current directory by default).
//
// Writing is atomic: the new contents go to a file of a fresh name beside the
// old one (NAME.new- and eight hex digits, made only where nothing has that
// name, removed again on every failure), reach the disk, and are renamed over
// it, so the file is at every instant either the old one or the new one,
// whole. A symbolic link is resolved by the kernel, and the file it names is
// the one replaced; the link stays. A link in a sticky, world-writable
// directory that neither this user nor the directory's owner owns (one
// planted by another user) is never followed: the file counts as one that
// may not be opened. Where the directory takes no new entry but the file
// itself may be written (a read-only directory), the file is rewritten in
// place instead.
//
// The lock is an flock on a file of its own beside the file it guards (NAME
// and LOCK_FILE_SUFFIX), made readable and writable by this user alone, so
// that it exists before the file does, survives the file's replacement, and
// no other user can keep it. While another program of this user's keeps it,
// it is tried again every 10 ms of real time, for as long as that lasts.
#pragma once
#include <string>

#include "platform/console/file_store.h"

namespace sq {

// Whether the path names a symbolic link that must not be followed: one in a
// sticky directory writable by others than its owner (a shared folder such
// as /tmp, or a group's, mode 1770) that neither this user nor the
// directory's owner owns. Others may plant a link there, and following it
// would read or replace whatever file it names with this user's rights. For
// world-writable folders this is the kernel's own rule, kept here too so
// that it holds where the kernel's is switched off; group-writable ones the
// kernel leaves alone.
bool plantedLink(const std::string& path);

// The lock file's name is the guarded file's with this after it.
inline constexpr const char* LOCK_FILE_SUFFIX = ".lock";

class PosixFileStore : public FileStore {
 public:
  // Names are looked up in `directory` ("" for the current directory).
  explicit PosixFileStore(std::string directory = "");

  std::unique_ptr<FileReader> openForReading(const std::string& name) override;
  std::unique_ptr<FileWriter> openForWriting(const std::string& name) override;
  std::unique_ptr<FileLock> lock(const std::string& name, const LockWait& whileWaiting) override;

 private:
  std::string pathOf(const std::string& name) const;

  std::string directory_;
};

}  // namespace sq
