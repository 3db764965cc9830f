/*
 * Serves reads from contents written earlier under the same name, and otherwise from the store
 * below, which is never asked to write or lock. A writer gathers its bytes privately, and commit()
 * copies them into the shared map.
 */
#include "platform/files/overlay_file_store.h"

#include <algorithm>
#include <cstring>

namespace sq {

namespace {

class MemoryWriter : public FileWriter {
 public:
  // The target is a std::map value, which stays in place as other names are added; the store must
  // outlive the writer.
  explicit MemoryWriter(std::string& target) : target_(target) {}
  void write(std::string_view bytes) override { pending_ += bytes; }
  void commit() override { target_ = pending_; }

 private:
  std::string& target_;
  std::string pending_;
};

class NoLock : public FileLock {};

}  // namespace

std::unique_ptr<FileReader> OverlayFileStore::openForReading(const std::string& name) {
  const auto kept = written_.find(name);
  if (kept != written_.end()) return std::make_unique<BytesReader>(kept->second);
  return below_.openForReading(name);
}

std::unique_ptr<FileWriter> OverlayFileStore::openForWriting(const std::string& name) {
  return std::make_unique<MemoryWriter>(written_[name]);
}

std::unique_ptr<FileLock> OverlayFileStore::lock(const std::string&, const LockWait&) { return std::make_unique<NoLock>(); }

}  // namespace sq
