#include "platform/hosts/web/web_file_store.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "platform/console/failure.h"
#include "platform/hosts/web/web_page.h"

namespace sq {

namespace {

// Waits for a lock held by another tab this long, as the disk's lock does.
constexpr double LOCK_WAIT_SECONDS = 5;

class StoredWriter : public FileWriter {
 public:
  explicit StoredWriter(std::string name) : name_(std::move(name)) {}
  void write(std::string_view bytes) override { pending_ += bytes; }
  void commit() override {
    const int result = sq_page_store_write(name_.c_str(), pending_.data(), static_cast<int>(pending_.size()));
    if (result == -1) fail("Disk full", "");
    if (result != 0) fail("Path/File access error", "");
  }

 private:
  std::string name_;
  std::string pending_;
};

class PageLock : public FileLock {
 public:
  explicit PageLock(int id) : id_(id) {}
  ~PageLock() override { sq_page_unlock(id_); }

 private:
  int id_;
};

}  // namespace

std::unique_ptr<FileReader> WebFileStore::openForReading(const std::string& name) {
  char* bytes = nullptr;
  const int length = sq_page_store_read(name.c_str(), &bytes);
  if (length == -1) fail("File not found", "");
  if (length < 0) fail("Device I/O error", "");
  std::string copy(bytes, static_cast<std::size_t>(length));
  std::free(bytes);
  return std::make_unique<BytesReader>(std::move(copy));
}

std::unique_ptr<FileWriter> WebFileStore::openForWriting(const std::string& name) {
  return std::make_unique<StoredWriter>(name);
}

// One wait in the page, which has the thread meanwhile: a page has no quit
// for the waiter to notice (closing the tab ends everything), so there is
// nothing for the waiter to do between tries.
std::unique_ptr<FileLock> WebFileStore::lock(const std::string& name, const LockWait&) {
  const int id = sq_page_lock(name.c_str(), LOCK_WAIT_SECONDS);
  if (id <= 0) fail("Permission denied", "");
  return std::make_unique<PageLock>(id);
}

}  // namespace sq
