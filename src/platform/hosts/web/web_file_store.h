// The program's files kept in the browser's storage for the page (one value
// per file, its bytes as the disk would hold them), and the page's lock
// that every tab honours, so two tabs finishing at once both keep their times.
#pragma once
#include "platform/console/file_store.h"

namespace sq {

class WebFileStore : public FileStore {
 public:
  std::unique_ptr<FileReader> openForReading(const std::string& name) override;
  // The new bytes replace the stored value in one step at commit.
  std::unique_ptr<FileWriter> openForWriting(const std::string& name) override;
  std::unique_ptr<FileLock> lock(const std::string& name, const LockWait& whileWaiting) override;
};

}  // namespace sq
