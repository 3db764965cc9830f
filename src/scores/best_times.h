// The best-times step that ends every standard game: the ten best times in
// SCORES.DAT, the update with the game's time, and the list on the screen.
#pragma once
#include <array>
#include <memory>
#include <string>

#include "platform/console/console.h"
#include "platform/console/file_store.h"
#include "scores/text_file.h"

namespace sq {

// Slot 1 (index 0) holds the best, smallest time.
using BestTimes = std::array<float, 10>;

// A slot no game has filled: worse than any time a game can take (a game
// lasts less than a day).
inline constexpr float EMPTY_BEST_TIME = 3000000;

inline const std::string BEST_TIMES_FILE = "SCORES.DAT";
inline constexpr int BEST_TIMES_COLUMN = 20;
inline constexpr const char* CLOSING_PROMPT = "Press any key to continue";
// Shown while another game of the player's keeps the table's lock.
inline constexpr const char* LOCK_WAIT_NOTICE = "Waiting for another game to save its time...";

// The table, the text file and the failure state of one run of the step.
struct BestTimesState {
  explicit BestTimesState(FileStore& store) : store(store), file(store) {}

  FileStore& store;
  TextFile file;
  BestTimes table{};
  bool handlingFailure = false;   // set by the first recovery, never cleared
  bool loadFailed = false;        // the last load found the file missing, short or unreadable
  std::unique_ptr<FileLock> lock; // held from the load to the end of the save
  LockWait lockWait;              // between tries for the lock: the console's pause
};

// Takes the lock (if not held yet) and reads the ten slots from SCORES.DAT,
// of which it reads no more than the reader can use (see text_file.h).
void loadBestTimes(BestTimesState& state);
// Replaces SCORES.DAT with the ten slots, ten lines of CR LF, in one step.
void saveBestTimes(BestTimesState& state);
// After a load that found SCORES.DAT missing or its contents short or
// unreadable (not a file it may not open): closes the file, empties the ten
// slots and writes them to SCORES.DAT. The caller then starts the step again.
void recoverBestTimesFile(BestTimesState& state);

// Why `bytes` cannot stand as SCORES.DAT, or "" when they can: read with the
// table's own reader, they must give ten times, each above 0 and no worse
// than an empty slot (their order is the file's own: the game takes an edited
// table as it is). Used before a file from elsewhere replaces the table.
std::string bestTimesProblem(const std::string& bytes);

// Puts a time below slot 10 before the first slot greater than it; the
// slots from there move down one place and the old slot 10 drops out.
void insertBestTime(BestTimes& table, float time);
// Clears the screen and lists the ten slots from column 20, in the colours
// in force.
void showBestTimes(Console& con, const BestTimes& table);

// Loads the ten best times, enters the game's time when it is below slot 10,
// saves them, lists them, waits for Enter and ends the program. SCORES.DAT is
// looked up in `store`, which main hands in (the data folder, or in a
// playback a store that keeps its writes in memory).
[[noreturn]] void recordBestTime(Console& con, float elapsedSeconds, FileStore& store);

}  // namespace sq
