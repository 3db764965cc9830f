// A file store that reads through to another one but keeps every write in
// memory: a replay reads the player's SCORES.DAT as it is and never changes it.
#pragma once
#include <map>
#include <memory>
#include <string>

#include "platform/console/file_store.h"

namespace sq {

class OverlayFileStore : public FileStore {
 public:
  explicit OverlayFileStore(FileStore& below) : below_(below) {}

  std::unique_ptr<FileReader> openForReading(const std::string& name) override;
  std::unique_ptr<FileWriter> openForWriting(const std::string& name) override;
  // Nothing on the disk changes, so no other program needs keeping out.
  std::unique_ptr<FileLock> lock(const std::string& name, const LockWait& whileWaiting) override;

 private:
  FileStore& below_;
  std::map<std::string, std::string> written_;
};

}  // namespace sq
