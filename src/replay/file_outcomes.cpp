/*
 * Passes file operations to the store below through FileOutcomeStore::perform, which counts them
 * by kind before it replays, runs or notes one. Opened files come back wrapped, and the wrappers
 * share the store's counters, so reads, writes and commits are numbered across the whole run and
 * not per file. The two tables hold the fixed words that replay files use for operations and
 * failures.
 */
#include "replay/file_outcomes.h"

#include "platform/console/failure.h"

namespace sq {

namespace {

// In the order of FileOperation, whose value is the index: commit is 5, the last entry.
constexpr const char* OPERATION_NAMES[FILE_OPERATION_KINDS] = {"lock",       "open-read", "read",
                                                               "open-write", "write",     "commit"};

// Every message a file store gives for a failure.
constexpr const char* FILE_FAILURE_MESSAGES[] = {
    "File not found",  "Path not found", "Path/File access error", "Permission denied",  "Too many files",
    "Disk full",       "Device I/O error", "Disk not ready",       "Disk-media error", "Device unavailable"};

class OutcomeReader : public FileReader {
 public:
  OutcomeReader(FileOutcomeStore& store, std::unique_ptr<FileReader> below) : store_(store), below_(std::move(below)) {}
  std::size_t read(char* buffer, std::size_t size) override {
    return store_.perform(FileOperation::read, [&] { return below_->read(buffer, size); });
  }

 private:
  // Held by reference, so the store must outlive the readers it hands out.
  FileOutcomeStore& store_;
  std::unique_ptr<FileReader> below_;
};

class OutcomeWriter : public FileWriter {
 public:
  OutcomeWriter(FileOutcomeStore& store, std::unique_ptr<FileWriter> below) : store_(store), below_(std::move(below)) {}
  void write(std::string_view bytes) override {
    // One call counts once, whatever its size: after two writes to one file, the first to another
    // is write 3.
    store_.perform(FileOperation::write, [&] { below_->write(bytes); });
  }
  void commit() override {
    store_.perform(FileOperation::commit, [&] { below_->commit(); });
  }

 private:
  FileOutcomeStore& store_;
  std::unique_ptr<FileWriter> below_;
};

}  // namespace

const char* fileOperationName(FileOperation operation) { return OPERATION_NAMES[static_cast<int>(operation)]; }

std::optional<FileOperation> fileOperationNamed(const std::string& name) {
  for (int i = 0; i < FILE_OPERATION_KINDS; ++i)
    if (name == OPERATION_NAMES[i]) return static_cast<FileOperation>(i);
  return std::nullopt;
}

// Compares the whole text, case included; parseReplay refuses a file line whose message is not in
// the table.
bool isFileFailureMessage(const std::string& message) {
  for (const char* m : FILE_FAILURE_MESSAGES)
    if (message == m) return true;
  return false;
}

FileOutcomeStore::FileOutcomeStore(FileStore& below, std::vector<FileFailure>* noted,
                                   const std::vector<FileFailure>* replayed)
    : below_(below), noted_(noted), replayed_(replayed) {}

std::unique_ptr<FileReader> FileOutcomeStore::openForReading(const std::string& name) {
  // A failure leaves here before a wrapper is made; a replayed one never reaches the store below.
  auto reader = perform(FileOperation::openForReading, [&] { return below_.openForReading(name); });
  return std::make_unique<OutcomeReader>(*this, std::move(reader));
}

std::unique_ptr<FileWriter> FileOutcomeStore::openForWriting(const std::string& name) {
  auto writer = perform(FileOperation::openForWriting, [&] { return below_.openForWriting(name); });
  return std::make_unique<OutcomeWriter>(*this, std::move(writer));
}

std::unique_ptr<FileLock> FileOutcomeStore::lock(const std::string& name, const LockWait& whileWaiting) {
  // The lock is returned unwrapped: taking it is counted, releasing it is not.
  return perform(FileOperation::lock, [&] { return below_.lock(name, whileWaiting); });
}

}  // namespace sq
