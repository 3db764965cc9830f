// Saves two tables into SCORES.DAT of the given directory, one after the
// other, until it is killed, writing a dot to stdout after each save.
#include <cstdio>

#include "platform/files/posix_file_store.h"
#include "scores/best_times.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s DIRECTORY\n", argv[0]);
    return 2;
  }
  sq::PosixFileStore store(argv[1]);
  sq::BestTimesState state(store);
  const sq::BestTimes tables[2] = {{1, 2, 3, 4, 5, 6, 7, 8, 9, 10},
                                   {86399, 86398, 86397, 86396, 86395, 3000000, 3000000, 3000000, 3000000, 3000000}};
  try {
    for (unsigned n = 0;; ++n) {
      state.lock = store.lock(sq::BEST_TIMES_FILE, nullptr);
      state.table = tables[n % 2];
      sq::saveBestTimes(state);
      state.lock.reset();
      // Each save done is told on stdout, so a test can kill saves under way
      // however long the program took to start.
      std::fputc('.', stdout);
      std::fflush(stdout);
    }
  } catch (const sq::Failure& f) {
    std::fprintf(stderr, "%s in %s\n", f.message.c_str(), f.where.c_str());
    return 1;
  }
}
