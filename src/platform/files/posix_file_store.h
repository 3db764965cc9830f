// The file store of a real directory (the current directory by default).
//
// Writing is atomic: the new contents go to a file of a fresh name beside the
// old one (NAME.new- and eight hex digits, made only where nothing has that
// name, removed again on every failure), reach the disk, and are renamed over
// it, so the file is at every instant either the old one or the new one,
// whole. A symbolic link is followed to the file it names, which is the one
// replaced; the link stays. Where the directory takes no new entry but the
// file itself may be written (a read-only directory), the file is rewritten
// in place instead.
//
// The lock is an flock on the directory that holds the file, so it exists
// before the file does and survives the file's replacement. While another
// program keeps it, it is tried again every 10 ms of real time.
#pragma once
#include <string>

#include "platform/console/file_store.h"

namespace sq {

class PosixFileStore : public FileStore {
 public:
  // Names are looked up in `directory` ("" for the current directory). The
  // lock is waited for at most `lockWaitSeconds`.
  explicit PosixFileStore(std::string directory = "", double lockWaitSeconds = 5.0);

  std::unique_ptr<FileReader> openForReading(const std::string& name) override;
  std::unique_ptr<FileWriter> openForWriting(const std::string& name) override;
  std::unique_ptr<FileLock> lock(const std::string& name, const LockWait& whileWaiting) override;

 private:
  std::string pathOf(const std::string& name) const;

  std::string directory_;
  double lockWaitSeconds_;
};

}  // namespace sq
