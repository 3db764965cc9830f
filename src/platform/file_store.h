// Where the program's files live: the one seam between the best-times file
// and the operating system, so that a store other than the real directory
// (one that keeps writes in memory, say) can stand in for it.
//
// Every operation that cannot do its work throws Failure with the console's
// message for it ("File not found", "Disk full", ...) and an empty `where`,
// which the caller fills in.
#pragma once
#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

namespace sq {

// An open file being read from its first byte.
class FileReader {
 public:
  virtual ~FileReader() = default;
  // Reads up to `size` bytes into `buffer`; 0 only at the end of the file.
  virtual std::size_t read(char* buffer, std::size_t size) = 0;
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

class FileStore {
 public:
  virtual ~FileStore() = default;
  // Opens an existing file for reading.
  virtual std::unique_ptr<FileReader> openForReading(const std::string& name) = 0;
  // Starts new contents for the file, created when it does not exist.
  virtual std::unique_ptr<FileWriter> openForWriting(const std::string& name) = 0;
  // Waits a few seconds at most for the lock that guards the file from load
  // to save; "Permission denied" when another program keeps it.
  virtual std::unique_ptr<FileLock> lock(const std::string& name) = 0;
};

}  // namespace sq
