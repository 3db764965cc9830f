// The folder of the best-times table, settled before the title: named by
// --data-dir or the player's data folder, made when it is missing, checked
// that the table can be kept there, and given an old table from the current
// directory the first time.
#pragma once
#include <string>
#include <vector>

#include "options.h"

namespace sq {

struct BestTimesFolder {
  std::string path;                // the folder; empty when there is none to play with
  std::string error;               // when path is empty: one line saying why and how to choose one
  std::vector<std::string> notes;  // lines to tell the player before the title
};

// The folder for this run. A replay only reads the table (its writes stay
// in memory), so for one the folder is named and nothing else is done; a
// game on today's board keeps no table, so it only tries to make the folder.
BestTimesFolder settleBestTimesFolder(const Options& options);

}  // namespace sq
