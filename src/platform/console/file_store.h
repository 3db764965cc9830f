// Where the program's files live: the one seam between the best-times file
// and the operating system, so that a store other than the real directory
// (one that keeps writes in memory, say) can stand in for it.
//
// Every operation that cannot do its work throws Failure with the console's
// message for it ("File not found", "Disk full", ...) and an empty `where`,
// which the caller fills in.
#pragma once
#include <algorithm>
#include <cstddef>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

namespace sq {

// An open file being read from its first byte.
class FileReader {
 public:
  virtual ~FileReader() = default;
  // Reads up to `size` bytes into `buffer`; 0 only at the end of the file.
  virtual std::size_t read(char* buffer, std::size_t size) = 0;
};

// A file's contents already in memory (a store that keeps its files there).
class BytesReader : public FileReader {
 public:
  explicit BytesReader(std::string bytes) : bytes_(std::move(bytes)) {}
  std::size_t read(char* buffer, std::size_t size) override {
    const std::size_t n = std::min(size, bytes_.size() - at_);
    std::memcpy(buffer, bytes_.data() + at_, n);
    at_ += n;
    return n;
  }

 private:
  std::string bytes_;
  std::size_t at_ = 0;
};

// The new contents of a file, written in order. The file's old contents stay
// as they are until commit() succeeds; a writer destroyed without a
// successful commit leaves the old contents and discards the new.
class FileWriter {
 public:
  virtual ~FileWriter() = default;
  // Appends bytes to the new contents.
  virtual void write(std::string_view bytes) = 0;
  // Puts the new contents in place of the old ones, on the disk, in one step.
  virtual void commit() = 0;
};

// An advisory lock that other programs of this kind honour, held until the
// object is destroyed.
class FileLock {
 public:
  virtual ~FileLock() = default;
};

// What a lock's waiter does between two tries, given the seconds until the
// next one: the console idles there, so that a quit is noticed while another
// program keeps the lock. It may return early (the store then waits out the
// rest) or throw, which ends the wait.
using LockWait = std::function<void(double seconds)>;

class FileStore {
 public:
  virtual ~FileStore() = default;
  // Opens an existing regular file for reading; anything else (a directory,
  // a pipe, a device), or a link to it, is refused with "Path/File access
  // error" before a byte is read.
  virtual std::unique_ptr<FileReader> openForReading(const std::string& name) = 0;
  // Starts new contents for the file, created when it does not exist; an
  // existing one that is not a regular file is refused and left as it is.
  virtual std::unique_ptr<FileWriter> openForWriting(const std::string& name) = 0;
  // Waits for the lock that guards the file from load to save for as long as
  // another program of this user's keeps it, calling `whileWaiting` (when
  // set) between tries; a waiter that throws ends the wait.
  virtual std::unique_ptr<FileLock> lock(const std::string& name, const LockWait& whileWaiting) = 0;
};

}  // namespace sq
