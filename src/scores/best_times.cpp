#include "scores/best_times.h"

#include <algorithm>

#include "platform/console/failure.h"

namespace sq {
namespace {

// How long the lock is waited for before the screen says so: two games
// finishing together wait only a moment for each other.
constexpr double LOCK_NOTICE_SECONDS = 0.5;
constexpr int LOCK_NOTICE_ROW = 4;

// The step from its start to the end of the program.
[[noreturn]] void bestTimesStep(Console& con, float time, BestTimesState& state) {
  loadBestTimes(state);
  if (time < state.table.back()) {
    insertBestTime(state.table, time);
    saveBestTimes(state);
  }
  state.lock.reset();
  showBestTimes(con, state.table);
  con.readLine(CLOSING_PROMPT, NO_QUESTION_MARK, KIND_TEXT);
  con.endProgram();
}

}  // namespace

void loadBestTimes(BestTimesState& state) {
  // Another program finishing at the same time waits here until this one
  // has saved, so that neither time is lost.
  if (!state.lock) {
    try {
      state.lock = state.store.lock(BEST_TIMES_FILE, state.lockWait);
    } catch (Failure& failure) {
      failure.where = "loadBestTimes";
      throw;
    }
  }
  state.loadFailed = false;
  try {
    openTextFile(state.file, BEST_TIMES_FILE, TextFileMode::forReading);
  } catch (const Failure& failure) {
    // A file that is there but may not be opened (no read permission, a
    // directory, a link not to be followed) is no missing table: replacing
    // it would destroy what it holds.
    state.loadFailed = failure.message == "File not found" || failure.message == "Path not found";
    throw;
  }
  try {
    for (float& slot : state.table) slot = readNumberItem(state.file);
    closeTextFile(state.file);
  } catch (const Failure&) {
    state.loadFailed = true;  // short or unreadable contents
    throw;
  }
}

void saveBestTimes(BestTimesState& state) {
  openTextFile(state.file, BEST_TIMES_FILE, TextFileMode::forWriting);
  for (const float slot : state.table) writeNumberLine(state.file, slot);
  closeTextFile(state.file);
}

void recoverBestTimesFile(BestTimesState& state) {
  closeTextFile(state.file);
  state.table.fill(EMPTY_BEST_TIME);
  saveBestTimes(state);
}

namespace {

// A store holding the one file it was given, read-only.
class OneFileStore : public FileStore {
 public:
  explicit OneFileStore(const std::string& bytes) : bytes_(bytes) {}
  std::unique_ptr<FileReader> openForReading(const std::string&) override { return std::make_unique<BytesReader>(bytes_); }
  std::unique_ptr<FileWriter> openForWriting(const std::string&) override { fail("Permission denied", ""); }
  std::unique_ptr<FileLock> lock(const std::string&, const LockWait&) override { return std::make_unique<FileLock>(); }

 private:
  std::string bytes_;
};

}  // namespace

std::string bestTimesProblem(const std::string& bytes) {
  OneFileStore store(bytes);
  BestTimesState state(store);
  try {
    loadBestTimes(state);
  } catch (const Failure& f) {
    return f.message == "Input past end of file" ? "it holds fewer than ten times" : "it cannot be read as one (" + f.message + ")";
  }
  // An item that holds no number reads as 0, which no game takes.
  for (const float t : state.table)
    if (!(t > 0) || t > EMPTY_BEST_TIME) return "it holds something other than ten times";
  return "";
}

void insertBestTime(BestTimes& table, float time) {
  if (!(time < table.back())) return;
  const auto at = std::find_if(table.begin(), table.end(), [time](float slot) { return slot > time; });
  std::move_backward(at, table.end() - 1, table.end());
  *at = time;
}

void showBestTimes(Console& con, const BestTimes& table) {
  con.clearScreen();
  for (const float slot : table) {
    con.tabTo(BEST_TIMES_COLUMN);
    con.writeNumber(slot, END_LINE);
  }
}

void recordBestTime(Console& con, float elapsedSeconds, FileStore& store) {
  BestTimesState state(store);
  // The wait for another program's lock goes on pumping the host, so that a
  // quit (the window closed, Ctrl+Q) ends the program at once; a wait that
  // lasts is said on the screen, below the game's time, until the list
  // takes its place.
  double waited = 0;
  state.lockWait = [&con, &waited](double seconds) {
    if (waited < LOCK_NOTICE_SECONDS && waited + seconds >= LOCK_NOTICE_SECONDS) {
      con.moveCursor(LOCK_NOTICE_ROW, 1);
      con.writeText(LOCK_WAIT_NOTICE);
    }
    waited += seconds;
    con.pause(seconds);
  };
  for (;;) {
    try {
      bestTimesStep(con, elapsedSeconds, state);
    } catch (const Failure&) {
      // Only a file that could not be loaded is recreated, and only once: a
      // failure after a good load keeps the times on the disk, and reaches
      // the fatal failure report like any other.
      if (state.handlingFailure || !state.loadFailed) throw;
      state.handlingFailure = true;
    }
    recoverBestTimesFile(state);
  }
}

}  // namespace sq
