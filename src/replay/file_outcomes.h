// The outcomes of a run's file operations, for replays. A recorded run keeps
// every failure of an operation on its file store (a full disk at the save,
// a missing SCORES.DAT), named by the operation's kind and its count among
// the run's operations of that kind; a playback, whose store keeps writes in
// memory and would never fail so, fails the same operation in the same way.
#pragma once
#include <array>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/console/failure.h"
#include "platform/console/file_store.h"

namespace sq {

enum class FileOperation { lock, openForReading, read, openForWriting, write, commit };
inline constexpr int FILE_OPERATION_KINDS = 6;

// A failed file operation: the n-th of its kind in the run, and the console's
// message for it ("Disk full", "File not found", ...).
struct FileFailure {
  FileOperation operation;
  int ordinal;
  std::string message;
  bool operator==(const FileFailure&) const = default;
};

// The operation's name in a replay file ("open-read", "commit", ...), and back.
const char* fileOperationName(FileOperation operation);
std::optional<FileOperation> fileOperationNamed(const std::string& name);
// Whether the text is one of the console's messages for a file failure.
bool isFileFailureMessage(const std::string& message);

// A store in front of another that counts its operations by kind. Given
// `noted`, it appends each failure that comes from below; given `replayed`,
// it fails each operation listed there with its message instead of doing it.
class FileOutcomeStore : public FileStore {
 public:
  FileOutcomeStore(FileStore& below, std::vector<FileFailure>* noted, const std::vector<FileFailure>* replayed);

  std::unique_ptr<FileReader> openForReading(const std::string& name) override;
  std::unique_ptr<FileWriter> openForWriting(const std::string& name) override;
  std::unique_ptr<FileLock> lock(const std::string& name, const LockWait& whileWaiting) override;

  // Runs one operation of the kind: the recorded failure, or the operation
  // with its failure noted.
  template <class Operation>
  auto perform(FileOperation kind, Operation operation) -> decltype(operation()) {
    const int ordinal = ++counts_[static_cast<std::size_t>(kind)];
    if (replayed_) {
      for (const FileFailure& f : *replayed_)
        if (f.operation == kind && f.ordinal == ordinal) {
          ++failuresReplayed_;
          throw Failure{f.message, ""};
        }
    }
    try {
      return operation();
    } catch (const Failure& failure) {
      if (noted_) noted_->push_back({kind, ordinal, failure.message});
      throw;
    }
  }

  // How many of the listed failures have been replayed so far.
  std::size_t failuresReplayed() const { return failuresReplayed_; }

 private:
  FileStore& below_;
  std::vector<FileFailure>* noted_;
  const std::vector<FileFailure>* replayed_;
  std::array<int, FILE_OPERATION_KINDS> counts_{};
  std::size_t failuresReplayed_ = 0;
};

}  // namespace sq
