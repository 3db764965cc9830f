// SCORES.DAT under a program killed while saving, and under two programs
// finishing at the same moment.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <random>

#include "files_support.h"

namespace sq {
namespace {

using test::readFile;
using test::tableBytes;

constexpr float E = EMPTY_BEST_TIME;

TEST(BestTimesRace, KilledWhileSavingLeavesTheOldOrTheNewTable) {
  const std::string oldTable = tableBytes({1, 2, 3, 4, 5, 6, 7, 8, 9, 10});
  const std::string newTable = tableBytes({86399, 86398, 86397, 86396, 86395, E, E, E, E, E});
  test::ScratchDirectory dir;
  test::writeFile(dir / "SCORES.DAT", oldTable);
  std::mt19937 random(20261222);
  std::uniform_int_distribution<int> delayMicroseconds(0, 4000);
  int seen[2] = {0, 0};
  for (int round = 0; round < 300; ++round) {
    int saves[2];
    ASSERT_EQ(pipe(saves), 0);
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      dup2(saves[1], STDOUT_FILENO);
      close(saves[0]);
      close(saves[1]);
      execl(SQ_SAVE_LOOP, SQ_SAVE_LOOP, dir.path().c_str(), static_cast<char*>(nullptr));
      _exit(127);
    }
    close(saves[1]);
    // The kill comes a random moment after the first save is done (which
    // writes the old table again): on a loaded machine the start alone can
    // take longer than any fixed delay, and no kill would land in a save.
    char done;
    ASSERT_EQ(read(saves[0], &done, 1), 1);
    usleep(static_cast<useconds_t>(delayMicroseconds(random)));
    kill(pid, SIGKILL);
    close(saves[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFSIGNALED(status)) << "the saving program stopped by itself, status " << status;
    const std::string bytes = readFile(dir / "SCORES.DAT");
    ASSERT_TRUE(bytes == oldTable || bytes == newTable) << "round " << round << ": " << bytes.size() << " bytes";
    ++seen[bytes == newTable];
  }
  // Kills landed while both tables were being written.
  EXPECT_GT(seen[0], 0);
  EXPECT_GT(seen[1], 0);
}

TEST(BestTimesRace, TwoProgramsFinishingTogetherBothGetTheirTime) {
  for (int round = 0; round < 20; ++round) {
    test::ScratchDirectory dir;
    // Half the rounds start without a file, so both recover it at once.
    if (round % 2) test::writeFile(dir / "SCORES.DAT", tableBytes(test::emptyTable()));
    int go[2];
    ASSERT_EQ(pipe(go), 0);
    pid_t players[2];
    for (int i = 0; i < 2; ++i) {
      players[i] = fork();
      ASSERT_GE(players[i], 0);
      if (players[i] == 0) {
        close(go[1]);
        char c;
        if (read(go[0], &c, 1) != 1) _exit(3);
        _exit(test::runBestTimesStep(dir.path(), i == 0 ? 95 : 120).summary() == "ended" ? 0 : 1);
      }
    }
    close(go[0]);
    ASSERT_EQ(write(go[1], "GO", 2), 2);
    close(go[1]);
    for (const pid_t p : players) {
      int status = 0;
      waitpid(p, &status, 0);
      EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "round " << round;
    }
    ASSERT_EQ(readFile(dir / "SCORES.DAT"), tableBytes({95, 120, E, E, E, E, E, E, E, E})) << "round " << round;
  }
}

}  // namespace
}  // namespace sq
