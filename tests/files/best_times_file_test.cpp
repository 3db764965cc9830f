// SCORES.DAT on a real disk: the reader's rules, the bytes written, the
// recovery of a file that cannot be loaded, and the refusals of the
// operating system (read-only file and directory, a full disk, a link, a
// lock held by another program).
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cfloat>
#include <chrono>
#include <functional>
#include <thread>
#include <gtest/gtest.h>
#include <variant>
#include <vector>

#include "files_support.h"
#include "platform/files/posix_file_store.h"

namespace sq {
namespace {

using test::emptyTable;
using test::readFile;
using test::tableBytes;
using test::writeFile;

constexpr float E = EMPTY_BEST_TIME;
const BestTimes TENS{10, 20, 30, 40, 50, 60, 70, 80, 90, 100};

ino_t inodeOf(const std::string& path) {
  struct stat st {};
  return lstat(path.c_str(), &st) == 0 ? st.st_ino : 0;
}

// The ten loaded values, or the failure "message in where".
std::variant<BestTimes, std::string> load(const std::string& bytes) {
  test::ScratchDirectory dir;
  writeFile(dir / "SCORES.DAT", bytes);
  PosixFileStore store(dir.path());
  BestTimesState state(store);
  try {
    loadBestTimes(state);
  } catch (const Failure& f) {
    return f.message + " in " + f.where;
  }
  return state.table;
}

TEST(BestTimesFile, ReaderTable) {
  using namespace std::string_literals;
  struct Case {
    const char* what;
    std::string bytes;
    std::variant<BestTimes, std::string> expected;
  };
  const BestTimes ONE_TO_TEN{1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
  const std::string PAST_END = "Input past end of file in readNumberItem";
  const Case cases[] = {
      {"the program's own layout", tableBytes(TENS), TENS},
      {"one to a line, no blanks", "1\r\n2\r\n3\r\n4\r\n5\r\n6\r\n7\r\n8\r\n9\r\n10\r\n", ONE_TO_TEN},
      {"ten on one line", "1 2 3   4 5 6 7 8 9 10", ONE_TO_TEN},
      {"commas", "1,2,3,4,5,6,7,8,9,10\r\n", ONE_TO_TEN},
      {"blanks around commas", "1 ,2 , 3,4 ,5\r\n6 \r\n7,8,9,10", ONE_TO_TEN},
      {"a comma at a line end leaves an empty item", "1,\r\n2,3 4 5 6 7 8 9", BestTimes{1, 0, 2, 3, 4, 5, 6, 7, 8, 9}},
      {"more than ten items", "1 2 3 4 5 6 7 8 9 10 11 12 oops", ONE_TO_TEN},
      {"a line feed after a trailing blank is an item of its own", " 1 \n 2 \n 3 \n 4 \n 5 \n 6 \n", BestTimes{1, 0, 2, 0, 3, 0, 4, 0, 5, 0}},
      {"digits across line feeds are one number", "1\n2\n3\r\n4\r\n5\r\n6\r\n7\r\n8\r\n9\r\n10\r\n11\r\n12\r\n",
       BestTimes{123, 4, 5, 6, 7, 8, 9, 10, 11, 12}},
      {"a CR after line feeds stays in the item", "1\n\r\n2\r\n3\r\n4\r\n5\r\n6\r\n7\r\n8\r\n9\r\n10\r\n11\r\n",
       BestTimes{12, 3, 4, 5, 6, 7, 8, 9, 10, 11}},
      {"words, empty lines and 12abc", "abc\r\n\r\n12abc\r\n4\r\n-5\r\n.5\r\n2.5E+07\r\n1D3\r\n\t9\r\n,\r\n",
       BestTimes{0, 0, 12, 4, -5, 0.5f, 2.5e7f, 1000, 9, 0}},
      {"NUL bytes are dropped", "1\0"s "2\r\n2\r\n3\r\n4\r\n5\r\n6\r\n7\r\n8\r\n\0"s "9\0"s "\r\n10\r\n",
       BestTimes{12, 2, 3, 4, 5, 6, 7, 8, 9, 10}},
      {"Ctrl-Z after ten items", tableBytes(TENS) + "\x1a garbage 1E999", TENS},
      {"Ctrl-Z before the tenth item ends the file", "1 2 3 4 5\x1a 6 7 8 9 10", PAST_END},
      {"an empty file", "", PAST_END},
      {"only blanks", "      ", PAST_END},
      {"nine numbers", "1 2 3 4 5 6 7 8 9\r\n", PAST_END},
      {"beyond the double range", "1 2 1E999 4 5 6 7 8 9 10", "Overflow in readNumberItem"s},
      // Chosen: beyond the single range but inside the double range, the
      // largest single of the item's sign, worse than any time.
      {"beyond the single range", "1E39 -1D300 3 4 5 6 7 8 9 10", BestTimes{FLT_MAX, -FLT_MAX, 3, 4, 5, 6, 7, 8, 9, 10}},
      {"a 600-byte item crosses the buffer", std::string(600, ' ') + "7" + std::string(600, '\0') + " 2 3 4 5 6 7 8 9 10",
       BestTimes{7, 2, 3, 4, 5, 6, 7, 8, 9, 10}},
      // Chosen: the reader takes the first 64 KiB; what follows is past the end.
      {"ten items ending at the read limit", std::string(TEXT_FILE_READ_LIMIT - 20, ' ') + "1 2 3 4 5 6 7 8 9 10 11",
       ONE_TO_TEN},
      {"the tenth item beyond the read limit", std::string(TEXT_FILE_READ_LIMIT - 18, ' ') + "1 2 3 4 5 6 7 8 9 10",
       PAST_END},
  };
  for (const Case& c : cases) EXPECT_EQ(load(c.bytes), c.expected) << c.what;
}

TEST(BestTimesFile, MissingFileAndDirectory) {
  test::ScratchDirectory dir;
  PosixFileStore store(dir.path());
  BestTimesState state(store);
  EXPECT_THROW(loadBestTimes(state), Failure);
  try {
    PosixFileStore(dir / "nowhere").openForReading("SCORES.DAT");
    FAIL();
  } catch (const Failure& f) {
    EXPECT_EQ(f.message, "Path not found");
  }
  try {
    openTextFile(state.file, "SCORES.DAT", TextFileMode::forReading);
    FAIL();
  } catch (const Failure& f) {
    EXPECT_EQ(f.message + " in " + f.where, "File not found in openTextFile");
  }
}

TEST(BestTimesFile, ExactBytesWritten) {
  test::ScratchDirectory dir;
  PosixFileStore store(dir.path());
  BestTimesState state(store);
  recoverBestTimesFile(state);
  const std::string empty = readFile(dir / "SCORES.DAT");
  EXPECT_EQ(empty.size(), 110u);
  std::string line = " 3000000 \r\n", ten;
  for (int i = 0; i < 10; ++i) ten += line;
  EXPECT_EQ(empty, ten);

  // Whatever the values, the console number format, one blank and CR LF.
  state.table = {-1.5f, 2.5e7f, 1e-8f, 0, 0.5f, 123.4567f, FLT_MAX, 1, 2, 3};
  saveBestTimes(state);
  EXPECT_EQ(readFile(dir / "SCORES.DAT"),
            "-1.5 \r\n 2.5E+07 \r\n 1E-08 \r\n 0 \r\n .5 \r\n 123.4567 \r\n 3.402823E+38 \r\n 1 \r\n 2 \r\n 3 \r\n");
  EXPECT_EQ(test::entriesOf(dir.path()), std::vector<std::string>{"SCORES.DAT"});
}

TEST(BestTimesFile, FirstGameWithoutAFile) {
  test::ScratchDirectory dir;
  const test::StepRun run = test::runBestTimesStep(dir.path(), 95);
  EXPECT_EQ(run.summary(), "ended");
  const std::string bytes = readFile(dir / "SCORES.DAT");
  EXPECT_EQ(bytes.size(), 105u);
  EXPECT_EQ(bytes.substr(0, 6), "\x20\x39\x35\x20\x0d\x0a");
  EXPECT_EQ(bytes, tableBytes({95, E, E, E, E, E, E, E, E, E}));
  ASSERT_EQ(run.listed.size(), 11u);
  EXPECT_EQ(run.listed[0], std::string(20, ' ') + "95");
  EXPECT_EQ(run.listed[9], std::string(20, ' ') + "3000000");
  EXPECT_EQ(run.listed[10], "Press any key to continue");
  EXPECT_EQ(run.firstRowColours, std::string(22, 'b'));
}

TEST(BestTimesFile, RecoveryRecreatesAFileThatCannotBeLoaded) {
  const std::pair<const char*, std::string> cases[] = {
      {"empty", ""}, {"nine numbers", "1 2 3 4 5 6 7 8 9"}, {"Ctrl-Z first", "\x1a 1 2 3 4 5 6 7 8 9 10"},
      {"beyond the double range", "1E999 1 2 3 4 5 6 7 8 9"}};
  for (const auto& [what, bytes] : cases) {
    test::ScratchDirectory dir;
    writeFile(dir / "SCORES.DAT", bytes);
    EXPECT_EQ(test::runBestTimesStep(dir.path(), 95).summary(), "ended") << what;
    EXPECT_EQ(readFile(dir / "SCORES.DAT"), tableBytes({95, E, E, E, E, E, E, E, E, E})) << what;
  }
  // A directory named SCORES.DAT can be neither read nor replaced: the
  // recovery's own write fails, and that failure is the program's end.
  test::ScratchDirectory dir;
  mkdir((dir / "SCORES.DAT").c_str(), 0755);
  EXPECT_EQ(test::runBestTimesStep(dir.path(), 95).summary(), "Path/File access error in openTextFile");
}

TEST(BestTimesFile, GateAndUpdateOnDisk) {
  struct Case {
    float time;
    bool written;
    BestTimes after;
  };
  const Case cases[] = {
      {100, false, TENS},
      {3000, false, TENS},
      {30, true, {10, 20, 30, 30, 40, 50, 60, 70, 80, 90}},
      {15, true, {10, 15, 20, 30, 40, 50, 60, 70, 80, 90}},
  };
  for (const Case& c : cases) {
    test::ScratchDirectory dir;
    writeFile(dir / "SCORES.DAT", tableBytes(TENS) + "11 12\r\n");
    const ino_t before = inodeOf(dir / "SCORES.DAT");
    EXPECT_EQ(test::runBestTimesStep(dir.path(), c.time).summary(), "ended") << c.time;
    EXPECT_EQ(inodeOf(dir / "SCORES.DAT") != before, c.written) << c.time;
    EXPECT_EQ(readFile(dir / "SCORES.DAT"), tableBytes(c.after) + (c.written ? "" : "11 12\r\n")) << c.time;
  }
  // A table of zeros takes no time at all, and is never written.
  test::ScratchDirectory dir;
  writeFile(dir / "SCORES.DAT", "\r\n\r\n\r\n\r\n\r\n\r\n\r\n\r\n\r\n\r\n");
  const test::StepRun run = test::runBestTimesStep(dir.path(), 0);
  EXPECT_EQ(run.summary(), "ended");
  EXPECT_EQ(run.listed[0], std::string(20, ' ') + "0");
  EXPECT_EQ(readFile(dir / "SCORES.DAT"), "\r\n\r\n\r\n\r\n\r\n\r\n\r\n\r\n\r\n\r\n");
}

// The cases below run as an unprivileged user, whom permission bits bind.
std::string unprivilegedStep(const test::ScratchDirectory& dir, float time) {
  test::giveToCaseUser(dir.path());
  return test::inChild({.unprivileged = true}, [&] { return test::runBestTimesStep(dir.path(), time).summary(); });
}

TEST(BestTimesFile, ReadOnlyFileKeepsItsTimes) {
  for (const float time : {15.0f, 100.0f}) {
    test::ScratchDirectory dir;
    writeFile(dir / "SCORES.DAT", tableBytes(TENS));
    chmod((dir / "SCORES.DAT").c_str(), 0444);
    // A time that qualifies cannot be saved; the loaded times stay on the disk.
    EXPECT_EQ(unprivilegedStep(dir, time), time < 100 ? "Path/File access error in openTextFile" : "ended");
    EXPECT_EQ(readFile(dir / "SCORES.DAT"), tableBytes(TENS));
  }
}

TEST(BestTimesFile, AFileThePlayerMayNotReadIsKept) {
  // Write-only: the file is there, so it is no missing table; the refusal
  // is the fatal report, and the ten times stay as they were.
  test::ScratchDirectory dir;
  writeFile(dir / "SCORES.DAT", tableBytes(TENS));
  chmod((dir / "SCORES.DAT").c_str(), 0200);
  const ino_t before = inodeOf(dir / "SCORES.DAT");
  EXPECT_EQ(unprivilegedStep(dir, 15), "Path/File access error in openTextFile");
  EXPECT_EQ(inodeOf(dir / "SCORES.DAT"), before);
  chmod((dir / "SCORES.DAT").c_str(), 0644);
  EXPECT_EQ(readFile(dir / "SCORES.DAT"), tableBytes(TENS));
}

TEST(BestTimesFile, ReadOnlyDirectory) {
  // Chosen: a writable file in a directory that takes no new entry is
  // rewritten in place, since the time can be kept there.
  test::ScratchDirectory dir;
  writeFile(dir / "SCORES.DAT", tableBytes(emptyTable()) + "trailing bytes of an older, longer file\r\n");
  chmod((dir / "SCORES.DAT").c_str(), 0666);
  chmod(dir.path().c_str(), 0555);
  const ino_t before = inodeOf(dir / "SCORES.DAT");
  EXPECT_EQ(unprivilegedStep(dir, 95), "ended");
  EXPECT_EQ(readFile(dir / "SCORES.DAT"), tableBytes({95, E, E, E, E, E, E, E, E, E}));
  EXPECT_EQ(inodeOf(dir / "SCORES.DAT"), before);

  // Without a file there is nothing to rewrite, and the recovery cannot create one.
  test::ScratchDirectory bare;
  chmod(bare.path().c_str(), 0555);
  EXPECT_EQ(unprivilegedStep(bare, 95), "Path/File access error in openTextFile");
  EXPECT_EQ(readFile(bare / "SCORES.DAT"), "<none>");
}

TEST(BestTimesFile, FullDiskKeepsTheOldFile) {
  const auto fullDiskStep = [](const test::ScratchDirectory& dir) {
    return test::inChild({.fileSizeLimit = 40}, [&] { return test::runBestTimesStep(dir.path(), 95).summary(); });
  };
  test::ScratchDirectory dir;
  writeFile(dir / "SCORES.DAT", tableBytes(TENS));
  EXPECT_EQ(fullDiskStep(dir), "Disk full in closeTextFile");
  EXPECT_EQ(readFile(dir / "SCORES.DAT"), tableBytes(TENS));
  EXPECT_EQ(test::entriesOf(dir.path()), (std::vector<std::string>{"SCORES.DAT", "SCORES.DAT.lock"}));

  // The recovery's write fails the same way, and leaves no cut file behind.
  test::ScratchDirectory bare;
  EXPECT_EQ(fullDiskStep(bare), "Disk full in closeTextFile");
  EXPECT_EQ(test::entriesOf(bare.path()), std::vector<std::string>{"SCORES.DAT.lock"});
}

TEST(BestTimesFile, AFailedRenameLeavesNoNewFileBehind) {
  // SCORES.DAT became a directory after the save began: the rename fails.
  test::ScratchDirectory dir;
  writeFile(dir / "SCORES.DAT", tableBytes(TENS));
  PosixFileStore store(dir.path());
  {
    auto writer = store.openForWriting("SCORES.DAT");
    writer->write(tableBytes(emptyTable()));
    ASSERT_EQ(unlink((dir / "SCORES.DAT").c_str()), 0);
    ASSERT_EQ(mkdir((dir / "SCORES.DAT").c_str(), 0755), 0);
    writeFile(dir / "SCORES.DAT/inside", "x");
    EXPECT_THROW(writer->commit(), Failure);
  }
  EXPECT_EQ(test::entriesOf(dir.path()), std::vector<std::string>{"SCORES.DAT"});
}

TEST(BestTimesFile, AStrayNewFileNeitherBlocksTheSaveNorIsTouched) {
  // Whatever stands at the name a save might once have used for its new
  // contents is left alone, and the time is saved beside it.
  test::ScratchDirectory outside;
  writeFile(outside / "elsewhere.txt", "not ours\n");
  struct Case {
    const char* what;
    std::function<void(const std::string& stray)> make;
    std::function<bool(const std::string& stray)> untouched;
  };
  const auto kindOf = [](const std::string& path) {
    struct stat st {};
    return lstat(path.c_str(), &st) == 0 ? st.st_mode & S_IFMT : 0;
  };
  const Case cases[] = {
      {"a directory",
       [](const std::string& p) {
         mkdir(p.c_str(), 0755);
         writeFile(p + "/inside", "x");
       },
       [](const std::string& p) { return readFile(p + "/inside") == "x"; }},
      {"a pipe", [](const std::string& p) { mkfifo(p.c_str(), 0644); },
       [&](const std::string& p) { return kindOf(p) == S_IFIFO; }},
      {"a file of someone else's", [](const std::string& p) { writeFile(p, "keep me"); },
       [](const std::string& p) { return readFile(p) == "keep me"; }},
      {"a link out of the directory",
       [&](const std::string& p) { symlink((outside / "elsewhere.txt").c_str(), p.c_str()); },
       [&](const std::string& p) { return kindOf(p) == S_IFLNK && readFile(outside / "elsewhere.txt") == "not ours\n"; }},
      {"a link to nothing", [&](const std::string& p) { symlink((outside / "nothing").c_str(), p.c_str()); },
       [&](const std::string& p) { return kindOf(p) == S_IFLNK && readFile(outside / "nothing") == "<none>"; }},
  };
  for (const Case& c : cases) {
    test::ScratchDirectory dir;
    writeFile(dir / "SCORES.DAT", tableBytes(TENS));
    c.make(dir / "SCORES.DAT.new");
    EXPECT_EQ(test::runBestTimesStep(dir.path(), 15).summary(), "ended") << c.what;
    EXPECT_EQ(readFile(dir / "SCORES.DAT"), tableBytes({10, 15, 20, 30, 40, 50, 60, 70, 80, 90})) << c.what;
    EXPECT_TRUE(c.untouched(dir / "SCORES.DAT.new")) << c.what;
    EXPECT_EQ(test::entriesOf(dir.path()), (std::vector<std::string>{"SCORES.DAT", "SCORES.DAT.lock", "SCORES.DAT.new"}))
        << c.what;
  }
}

TEST(BestTimesFile, TwoSavesUnderWayAtOnceKeepTheirOwnNewContents) {
  // Without the lock (another kind of program, say) the last commit wins,
  // whole, and neither save disturbs the other's new file.
  test::ScratchDirectory dir;
  PosixFileStore store(dir.path());
  auto first = store.openForWriting("SCORES.DAT");
  auto second = store.openForWriting("SCORES.DAT");
  first->write(tableBytes(TENS));
  second->write(tableBytes(emptyTable()));
  first->commit();
  EXPECT_EQ(readFile(dir / "SCORES.DAT"), tableBytes(TENS));
  second->commit();
  EXPECT_EQ(readFile(dir / "SCORES.DAT"), tableBytes(emptyTable()));
  EXPECT_EQ(test::entriesOf(dir.path()), std::vector<std::string>{"SCORES.DAT"});
}

TEST(BestTimesFile, NotARegularFileIsNeitherReadNorReplaced) {
  // A pipe would block the open, /dev/zero would be read for ever: each is
  // refused as a directory is, with the fatal report, and nothing is
  // written. The child's time limit turns a hang into a failure.
  struct Case {
    const char* what;
    std::function<void(const test::ScratchDirectory&)> make;
    std::vector<std::string> entries;
  };
  const Case cases[] = {
      {"a directory", [](const auto& d) { mkdir((d / "SCORES.DAT").c_str(), 0755); }, {"SCORES.DAT", "SCORES.DAT.lock"}},
      {"a pipe", [](const auto& d) { mkfifo((d / "SCORES.DAT").c_str(), 0644); }, {"SCORES.DAT", "SCORES.DAT.lock"}},
      {"a link to a pipe",
       [](const auto& d) {
         mkfifo((d / "pipe").c_str(), 0644);
         symlink("pipe", (d / "SCORES.DAT").c_str());
       },
       {"SCORES.DAT", "SCORES.DAT.lock", "pipe"}},
      {"a link to /dev/zero", [](const auto& d) { symlink("/dev/zero", (d / "SCORES.DAT").c_str()); },
       {"SCORES.DAT", "SCORES.DAT.lock"}},
      {"a link to /dev/null", [](const auto& d) { symlink("/dev/null", (d / "SCORES.DAT").c_str()); },
       {"SCORES.DAT", "SCORES.DAT.lock"}},
  };
  for (const Case& c : cases) {
    test::ScratchDirectory dir;
    c.make(dir);
    const std::string outcome =
        test::inChild({.timeLimit = 10}, [&] { return test::runBestTimesStep(dir.path(), 95).summary(); });
    EXPECT_EQ(outcome, "Path/File access error in openTextFile") << c.what;
    EXPECT_EQ(test::entriesOf(dir.path()), c.entries) << c.what;
  }
  // The refusal comes at the open, before a byte is read.
  test::ScratchDirectory dir;
  mkfifo((dir / "SCORES.DAT").c_str(), 0644);
  EXPECT_EQ(test::inChild({.timeLimit = 10},
                          [&]() -> std::string {
                            try {
                              PosixFileStore(dir.path()).openForReading("SCORES.DAT");
                            } catch (const Failure& f) {
                              return f.message;
                            }
                            return "opened";
                          }),
            "Path/File access error");
}

// Counts the bytes read through a store.
class CountingStore : public FileStore {
 public:
  explicit CountingStore(FileStore& below) : below_(below) {}
  std::size_t bytesRead = 0;
  std::unique_ptr<FileReader> openForReading(const std::string& name) override {
    struct Counting : FileReader {
      std::unique_ptr<FileReader> inner;
      std::size_t& count;
      Counting(std::unique_ptr<FileReader> r, std::size_t& c) : inner(std::move(r)), count(c) {}
      std::size_t read(char* buffer, std::size_t size) override {
        const std::size_t n = inner->read(buffer, size);
        count += n;
        return n;
      }
    };
    return std::make_unique<Counting>(below_.openForReading(name), bytesRead);
  }
  std::unique_ptr<FileWriter> openForWriting(const std::string& name) override { return below_.openForWriting(name); }
  std::unique_ptr<FileLock> lock(const std::string& name, const LockWait& wait) override { return below_.lock(name, wait); }

 private:
  FileStore& below_;
};

TEST(BestTimesFile, AHugeFileIsNotReadThrough) {
  // A sparse gigabyte of NUL bytes is one empty item as far as the reader
  // goes; it stops at its limit, and the file is recreated.
  test::ScratchDirectory dir;
  const int fd = open((dir / "SCORES.DAT").c_str(), O_WRONLY | O_CREAT, 0644);
  ASSERT_EQ(ftruncate(fd, off_t{1} << 30), 0);
  close(fd);
  PosixFileStore disk(dir.path());
  CountingStore store(disk);
  EXPECT_EQ(test::runBestTimesStep(store, 95).summary(), "ended");
  EXPECT_EQ(readFile(dir / "SCORES.DAT"), tableBytes({95, E, E, E, E, E, E, E, E, E}));
  // The limit, then the recreated file.
  EXPECT_LE(store.bytesRead, TEXT_FILE_READ_LIMIT + 110);
}

TEST(BestTimesFile, SymbolicLinkKeepsPointingWhereItPointed) {
  test::ScratchDirectory dir;
  mkdir((dir / "kept").c_str(), 0755);
  writeFile(dir / "kept/times.txt", tableBytes(TENS));
  ASSERT_EQ(symlink("kept/times.txt", (dir / "SCORES.DAT").c_str()), 0);
  EXPECT_EQ(test::runBestTimesStep(dir.path(), 15).summary(), "ended");
  char target[64] = {};
  ASSERT_GT(readlink((dir / "SCORES.DAT").c_str(), target, sizeof target - 1), 0);
  EXPECT_STREQ(target, "kept/times.txt");
  EXPECT_EQ(readFile(dir / "kept/times.txt"), tableBytes({10, 15, 20, 30, 40, 50, 60, 70, 80, 90}));

  // A link to a file not there yet: the recovery creates the file it names.
  test::ScratchDirectory other;
  mkdir((other / "kept").c_str(), 0755);
  ASSERT_EQ(symlink("kept/times.txt", (other / "SCORES.DAT").c_str()), 0);
  EXPECT_EQ(test::runBestTimesStep(other.path(), 95).summary(), "ended");
  EXPECT_EQ(readFile(other / "kept/times.txt"), tableBytes({95, E, E, E, E, E, E, E, E, E}));
  struct stat st {};
  ASSERT_EQ(lstat((other / "SCORES.DAT").c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));
}

TEST(BestTimesFile, ALinkPlantedInASharedFolderIsNotFollowed) {
  // A sticky folder two users play in: writable by all (as /tmp is), or by
  // a group both are in (mode 1770). A link there is followed only when the
  // player or the folder's owner made it; one planted by the other user
  // would have the player's save read and replace a private file of the
  // player's.
  if (geteuid() != 0) GTEST_SKIP() << "needs two users to be taken on";
  constexpr unsigned TEAM_GID = 65530;  // the group of the 1770 folder, both users' own
  struct Case {
    const char* who;
    unsigned uid;  // the link's owner
    mode_t folderMode;
    const char* outcome;
  };
  const Case cases[] = {
      {"the other user", test::OTHER_UID, 01777, "Path/File access error in openTextFile"},
      {"the player", test::UNPRIVILEGED_UID, 01777, "ended"},
      {"the folder's owner", 0, 01777, "ended"},
      {"the other user of the group", test::OTHER_UID, 01770, "Path/File access error in openTextFile"},
      {"the player, in the group's folder", test::UNPRIVILEGED_UID, 01770, "ended"},
  };
  for (const Case& c : cases) {
    const bool team = (c.folderMode & S_IWOTH) == 0;
    test::ScratchDirectory top;
    chmod(top.path().c_str(), 0755);
    mkdir((top / "shared").c_str(), 0777);
    chmod((top / "shared").c_str(), c.folderMode);
    if (team) {
      ASSERT_EQ(chown((top / "shared").c_str(), 0, TEAM_GID), 0);
    }
    mkdir((top / "player").c_str(), 0700);
    writeFile(top / "player/private.txt", tableBytes(TENS));
    chmod((top / "player/private.txt").c_str(), 0600);
    test::giveToCaseUser(top / "player");
    // The link is made by its owner, as that user.
    const std::string made =
        test::inChild({.unprivileged = c.uid != 0, .uid = c.uid, .gid = team ? TEAM_GID : c.uid}, [&] {
          return symlink((top / "player/private.txt").c_str(), (top / "shared/SCORES.DAT").c_str()) == 0 ? "made" : "not made";
        });
    ASSERT_EQ(made, "made") << c.who;
    test::ChildOptions player{.unprivileged = true};
    if (team) player.gid = TEAM_GID;
    const std::string outcome = test::inChild(player, [&] { return test::runBestTimesStep(top / "shared", 15).summary(); });
    EXPECT_EQ(outcome, c.outcome) << c.who;
    const bool followed = std::string(c.outcome) == "ended";
    EXPECT_EQ(readFile(top / "player/private.txt"),
              tableBytes(followed ? BestTimes{10, 15, 20, 30, 40, 50, 60, 70, 80, 90} : TENS)) << c.who;
    struct stat st {};
    ASSERT_EQ(lstat((top / "player/private.txt").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600u) << c.who;
    EXPECT_EQ(st.st_uid, test::UNPRIVILEGED_UID) << c.who;
    ASSERT_EQ(lstat((top / "shared/SCORES.DAT").c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode)) << c.who;
  }
}

TEST(BestTimesFile, NobodyElseCanKeepTheLock) {
  // Anyone who may read a directory may lock it, and anyone may plant a lock
  // file of their own: neither holds up the save. The lock is a file of the
  // player's own, which nobody else may open.
  test::ScratchDirectory dir;
  chmod(dir.path().c_str(), 0777);
  writeFile(dir / "SCORES.DAT", tableBytes(TENS));
  const int directory = open(dir.path().c_str(), O_RDONLY | O_DIRECTORY);
  const int table = open((dir / "SCORES.DAT").c_str(), O_RDONLY);
  ASSERT_EQ(flock(directory, LOCK_EX), 0);
  ASSERT_EQ(flock(table, LOCK_EX), 0);
  EXPECT_EQ(test::runBestTimesStep(dir.path(), 15).summary(), "ended");
  EXPECT_EQ(readFile(dir / "SCORES.DAT"), tableBytes({10, 15, 20, 30, 40, 50, 60, 70, 80, 90}));
  struct stat lock {};
  ASSERT_EQ(lstat((dir / "SCORES.DAT.lock").c_str(), &lock), 0);
  EXPECT_TRUE(S_ISREG(lock.st_mode));
  EXPECT_EQ(lock.st_mode & 07777, 0600u);
  EXPECT_EQ(lock.st_uid, geteuid());

  // A lock file someone else made, open to all and locked by them, is not
  // used; one of the player's own left open to others is closed to them.
  unlink((dir / "SCORES.DAT.lock").c_str());
  writeFile(dir / "SCORES.DAT.lock", "");
  chmod((dir / "SCORES.DAT.lock").c_str(), 0666);
  if (geteuid() == 0) {
    ASSERT_EQ(chown((dir / "SCORES.DAT.lock").c_str(), test::UNPRIVILEGED_UID, test::UNPRIVILEGED_GID), 0);
    const int planted = open((dir / "SCORES.DAT.lock").c_str(), O_RDONLY);
    ASSERT_EQ(flock(planted, LOCK_EX), 0);
    EXPECT_EQ(test::runBestTimesStep(dir.path(), 25).summary(), "ended");
    EXPECT_EQ(readFile(dir / "SCORES.DAT"), tableBytes({10, 15, 20, 25, 30, 40, 50, 60, 70, 80}));
    close(planted);
    ASSERT_EQ(chown((dir / "SCORES.DAT.lock").c_str(), geteuid(), getegid()), 0);
  }
  EXPECT_EQ(test::runBestTimesStep(dir.path(), 100).summary(), "ended");
  ASSERT_EQ(lstat((dir / "SCORES.DAT.lock").c_str(), &lock), 0);
  EXPECT_EQ(lock.st_mode & 07777, 0600u);
  close(table);
  close(directory);

  // A link planted at the lock's name is no lock: the file it names keeps
  // its bytes and its mode, one that is not there is not made, and the save
  // goes on without a lock.
  for (const char* target : {"victim.txt", "missing.txt"}) {
    test::ScratchDirectory linked;
    writeFile(linked / "SCORES.DAT", tableBytes(TENS));
    if (std::string(target) == "victim.txt") {
      writeFile(linked / "victim.txt", "the player's own\n");
      chmod((linked / "victim.txt").c_str(), 0644);
    }
    ASSERT_EQ(symlink(target, (linked / "SCORES.DAT.lock").c_str()), 0);
    EXPECT_EQ(test::runBestTimesStep(linked.path(), 15).summary(), "ended") << target;
    EXPECT_EQ(readFile(linked / "SCORES.DAT"), tableBytes({10, 15, 20, 30, 40, 50, 60, 70, 80, 90})) << target;
    struct stat st {};
    if (std::string(target) == "victim.txt") {
      EXPECT_EQ(readFile(linked / "victim.txt"), "the player's own\n");
      ASSERT_EQ(stat((linked / "victim.txt").c_str(), &st), 0);
      EXPECT_EQ(st.st_mode & 07777, 0644u);
    } else {
      EXPECT_NE(lstat((linked / "missing.txt").c_str(), &st), 0) << "the lock made the file its link names";
    }
    ASSERT_EQ(lstat((linked / "SCORES.DAT.lock").c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode)) << target;
  }
}

TEST(BestTimesFile, AnotherGameKeepingTheLockIsWaitedFor) {
  // Another game of the player's keeps the lock (it saves, or hangs): the
  // step waits as long as that lasts, says so below the game's time, and a
  // quit still ends it at once with nothing written.
  test::ScratchDirectory dir;
  writeFile(dir / "SCORES.DAT", tableBytes(TENS));
  const int held = open((dir / "SCORES.DAT.lock").c_str(), O_RDONLY | O_CREAT, 0600);
  ASSERT_EQ(flock(held, LOCK_EX), 0);
  const test::StepRun quit = test::runBestTimesStep(dir.path(), 15, {.quitAt = 1});
  EXPECT_EQ(quit.summary(), "ended");
  EXPECT_TRUE(quit.listed.empty());
  EXPECT_NEAR(quit.endedAt, 1, 0.05);
  ASSERT_EQ(quit.shownWaiting.size(), 11u);
  EXPECT_EQ(quit.shownWaiting[3], LOCK_WAIT_NOTICE);
  EXPECT_EQ(readFile(dir / "SCORES.DAT"), tableBytes(TENS));

  // Let go after 6 s, longer than any fixed wait would allow: the time is saved.
  std::thread other([held] {
    std::this_thread::sleep_for(std::chrono::seconds(6));
    close(held);
  });
  const auto start = std::chrono::steady_clock::now();
  const test::StepRun waited = test::runBestTimesStep(dir.path(), 15, {.idleLimit = 20});
  const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
  other.join();
  EXPECT_EQ(waited.summary(), "ended");
  EXPECT_GE(took.count(), 5.9);  // the other game's lock is let go in real time
  EXPECT_EQ(readFile(dir / "SCORES.DAT"), tableBytes({10, 15, 20, 30, 40, 50, 60, 70, 80, 90}));
}

}  // namespace
}  // namespace sq
