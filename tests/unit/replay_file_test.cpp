#include "replay/replay_file.h"

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <string>

namespace sq {
namespace {

const std::string GOOD =
    "shimmerquestling replay 1\n"
    "start 43200.000000\n"
    "key 0.500000 20\n"
    "clock 3.000000 43203 0123456789abcdef\n"
    "key 3.100000 0048\n"
    "break 4.000000\n"
    "quit 5.000000\n"
    "end 0 13 00000000000000ff\n";

TEST(ReplayFile, RoundTrip) {
  const ReplayParse p = parseReplay(GOOD);
  ASSERT_TRUE(p.replay) << p.error;
  const Replay& r = *p.replay;
  EXPECT_EQ(r.startTimeOfDay, 43200);
  // The start and end lines are not events, which leaves two keys, a clock reading, a break and a
  // quit.
  ASSERT_EQ(r.events.size(), 5u);
  EXPECT_EQ(r.events[0].key, " ");
  EXPECT_EQ(r.events[1].reading, 43203.0f);
  EXPECT_EQ(r.events[1].screen, 0x0123456789abcdefull);
  // Hex 0048 is two bytes, 0 and 0x48 ('H'); the explicit length keeps the string from ending at
  // the null.
  EXPECT_EQ(r.events[2].key, std::string("\0H", 2));
  EXPECT_EQ(r.events[3].kind, Replay::Event::brk);
  EXPECT_EQ(r.exitStatus, 0);
  EXPECT_EQ(r.elapsedSeconds, 13.0f);
  EXPECT_EQ(formatReplay(r), GOOD);
}

// The version of the program that recorded it is a comment after the start
// line, where a reader that knows nothing of it skips it as any comment; it
// is kept when it is a version's plain text, and written back as it came.
TEST(ReplayFile, TheRecordingProgramsVersionIsACommentLine) {
  std::string text = GOOD;
  text.insert(text.find("key "), "# recorded by shimmerquestling 1.1.0\n");
  const ReplayParse p = parseReplay(text);
  ASSERT_TRUE(p.replay) << p.error;
  EXPECT_EQ(p.replay->programVersion, "1.1.0");
  EXPECT_EQ(formatReplay(*p.replay), text);
  Replay without = *p.replay;
  without.programVersion.clear();
  EXPECT_EQ(formatReplay(without), GOOD);  // the same run
  for (const std::string odd : {"# recorded by shimmerquestling 1.1.0 \x1b[2J", "# recorded by shimmerquestling "}) {
    std::string t = GOOD;
    t.insert(t.find("key "), odd + "\n");
    const ReplayParse q = parseReplay(t);
    ASSERT_TRUE(q.replay) << q.error;
    EXPECT_EQ(q.replay->programVersion, "") << odd;
  }
}

// A file's lines may end in CR LF, its words be set apart by runs of blanks
// or tabs, and its last line lack its line feed: it reads as the plain file.
TEST(ReplayFile, LinesAndWordsAsWrittenByHand) {
  const std::string loose = "shimmerquestling replay\t1\r\n"
                      "start 43200.000000\r\n"
                      "# a comment, then a blank line\n"
                      "\n"
                      "  key\t0.500000   20 \n"
                      "clock 3.000000 43203 0123456789abcdef\n"
                      "key 3.100000 0048\n"
                      "break 4.000000\n"
                      "quit\t\t5.000000\n"
                      "end 0 13 00000000000000ff";
  const ReplayParse p = parseReplay(loose);
  ASSERT_TRUE(p.replay) << p.error;
  EXPECT_EQ(formatReplay(*p.replay), GOOD);
  const ReplayParse extra = parseReplay(GOOD + "key 6.0 20\n");
  EXPECT_EQ(extra.error, "line 9: nothing may follow the end line");
  EXPECT_EQ(parseReplay(GOOD.substr(0, GOOD.size() - 1) + " 99\n").error, "line 8: 'end' takes 3 values");
}

// A replay with file failures names the version that holds them, so that a
// reader of version 1 alone refuses it instead of playing it without them;
// one without any is still version 1.
TEST(ReplayFile, FileFailuresRoundTripInTheirOwnVersion) {
  Replay r = *parseReplay(GOOD).replay;
  // rfind from position 0 can match only at the start, so 0 means that the text begins with this
  // header.
  EXPECT_EQ(formatReplay(r).rfind("shimmerquestling replay 1\n", 0), 0u);
  r.fileFailures = {{FileOperation::openForReading, 1, "File not found"}, {FileOperation::commit, 2, "Disk full"}};
  const std::string text = formatReplay(r);
  EXPECT_EQ(text.rfind("shimmerquestling replay 2\n", 0), 0u);
  EXPECT_NE(text.find("file open-read 1 File not found\nfile commit 2 Disk full\nend 0 "), std::string::npos) << text;
  const ReplayParse p = parseReplay(text);
  ASSERT_TRUE(p.replay) << p.error;
  EXPECT_EQ(p.replay->fileFailures, r.fileFailures);
  EXPECT_EQ(formatReplay(*p.replay), text);
}

TEST(ReplayFile, TheBoardLineNamesADatesBoard) {
  std::string daily = GOOD;
  daily.insert(daily.find("key "), "board daily 2026-12-25\n");
  const ReplayParse p = parseReplay(daily);
  ASSERT_TRUE(p.replay) << p.error;
  EXPECT_EQ(p.replay->dailyDate, "2026-12-25");
  EXPECT_EQ(formatReplay(*p.replay), daily);
  EXPECT_EQ(parseReplay(GOOD).replay->dailyDate, std::nullopt);
}

// A stop signal that ended the run through its last event, a quit, is
// written as the status the caller saw and read back as the program's own 0;
// one that came once the program had ended by itself, or that is no stop
// signal, changes nothing.
TEST(ReplayFile, AnEndingSignalIsTheStatusTheCallerSaw) {
  const Replay quitLast = *parseReplay(GOOD).replay;
  // Here the quit is no longer the last event, so a signal must not be taken as what ended the
  // run.
  Replay keyLast = quitLast;
  keyLast.events.push_back({Replay::Event::keyPress, 6, "x"});
  // This run does end in a quit, but its status is already 1, so the signal is dropped and the end
  // line keeps 1.
  Replay failed = quitLast;
  failed.exitStatus = 1;
  const struct {
    const Replay& run;
    int signal;
    int ending;
    // A stop signal appears as 128 plus its number: SIGTERM is 15, which gives 143, SIGHUP 1 gives
    // 129 and SIGINT 2 gives 130.
    const char* endLine;
  } cases[] = {
      {quitLast, SIGTERM, SIGTERM, "end 143 13 "}, {quitLast, SIGHUP, SIGHUP, "end 129 13 "},
      {quitLast, SIGINT, SIGINT, "end 130 13 "},   {quitLast, 0, 0, "end 0 13 "},
      {quitLast, SIGQUIT, 0, "end 0 13 "},         {keyLast, SIGTERM, 0, "end 0 13 "},
      {failed, SIGTERM, 0, "end 1 13 "},
  };
  for (const auto& c : cases) {
    Replay r = c.run;
    noteEndingSignal(r, c.signal);
    EXPECT_EQ(r.endingSignal, c.ending) << c.endLine;
    const std::string text = formatReplay(r);
    EXPECT_NE(text.find(c.endLine), std::string::npos) << text;
    const ReplayParse back = parseReplay(text);
    ASSERT_TRUE(back.replay) << back.error;
    EXPECT_EQ(back.replay->endingSignal, c.ending) << c.endLine;
    EXPECT_EQ(back.replay->exitStatus, r.exitStatus) << c.endLine;
    EXPECT_EQ(formatReplay(*back.replay), text);
  }
}

TEST(ReplayFile, ClockReadingsKeepEveryBit) {
  Replay r;
  r.ended = true;
  Replay::Event e{Replay::Event::clock, 1.0, {}};
  // The nearest float is 86399.9921875; with six significant digits it would be written as 86400
  // and read back as another value.
  e.reading = 86399.99f;
  r.events.push_back(e);
  const ReplayParse p = parseReplay(formatReplay(r));
  ASSERT_TRUE(p.replay) << p.error;
  EXPECT_EQ(p.replay->events[0].reading, 86399.99f);
}

TEST(ReplayFile, BadFilesAreRefusedNamingTheLine) {
  // Changes the first match in a copy, leaving GOOD alone. The searched text must occur: find
  // would otherwise return npos, for which replace throws std::out_of_range.
  auto replace = [](std::string text, const std::string& from, const std::string& to) {
    return text.replace(text.find(from), from.size(), to);
  };
  // Rows on file failures first turn the header into version 2, so that the refusal comes from the
  // entry itself; the row that keeps version 1 shows that "file" is unknown there. A truncated
  // text is reported at its last line, 7, while text after the end is reported at its own, 9.
  struct Case {
    const char* name;
    std::string text;
    const char* error;
  } cases[] = {
      {"empty", "", "line 1: the file is empty"},
      {"garbage", "\x7f" "ELF\x01\x02", "line 1: this is not a replay file"},
      {"wrong version", replace(GOOD, "replay 1", "replay 3"), "line 1: a replay of another version"},
      // File failures need the version that has them, and a sound entry.
      {"a file failure in version 1", replace(GOOD, "end 0", "file commit 1 Disk full\nend 0"),
       "line 8: unknown entry 'file'"},
      {"an unknown file operation", replace(replace(GOOD, "replay 1", "replay 2"), "end 0", "file delete 1 Disk full\nend 0"),
       "line 8: unknown file operation 'delete'"},
      {"a file failure's count", replace(replace(GOOD, "replay 1", "replay 2"), "end 0", "file commit 0 Disk full\nend 0"),
       "line 8: the count of a file operation must be 1 to 1000000"},
      {"no file failure message", replace(replace(GOOD, "replay 1", "replay 2"), "end 0", "file commit 1 Oops\nend 0"),
       "line 8: not a file failure: 'Oops'"},
      {"a file failure without message", replace(replace(GOOD, "replay 1", "replay 2"), "end 0", "file commit 1\nend 0"),
       "line 8: 'file' takes an operation"},
      {"no start", "shimmerquestling replay 1\n", "line 1: the file ends before its start line"},
      {"bad start", replace(GOOD, "start 43200.000000", "start 90000"), "line 2: expected 'start'"},
      {"truncated", GOOD.substr(0, GOOD.find("end")), "line 7: the file ends without its end line"},
      {"keys out of order", replace(GOOD, "key 3.100000", "key 0.100000"), "line 5: the times must not go backwards"},
      {"negative time", replace(GOOD, "key 0.500000", "key -1"), "line 3: the time must be"},
      {"time out of range", replace(GOOD, "quit 5.000000", "quit 1e300"), "line 7: the time must be"},
      {"not a number", replace(GOOD, "key 0.500000", "key nan"), "line 3: the time must be"},
      {"bad key", replace(GOOD, "key 0.500000 20", "key 0.500000 zz"), "line 3: a key is one byte"},
      {"null key", replace(GOOD, "key 0.500000 20", "key 0.500000 00"), "line 3: a key is one byte"},
      {"unknown entry", replace(GOOD, "break 4.000000", "jump 4"), "line 6: unknown entry 'jump'"},
      {"missing value", replace(GOOD, "key 3.100000 0048", "key 3.100000"), "line 5: 'key' takes 2 values"},
      {"after the end", GOOD + "key 9 20\n", "line 9: nothing may follow the end line"},
      {"bad status", replace(GOOD, "end 0 13", "end 300 13"), "line 8: the exit status"},
      {"bad clock", replace(GOOD, "43203 0123", "-1 0123"), "line 4: a clock reading"},
      {"a board that is no date", replace(GOOD, "key 0.500000 20\n", "board daily 2026-02-30\nkey 0.500000 20\n"),
       "line 3: expected 'board daily' and a date"},
      {"a board of another kind", replace(GOOD, "key 0.500000 20\n", "board own\nkey 0.500000 20\n"),
       "line 3: expected 'board daily'"},
      {"a board after an event", replace(GOOD, "break 4.000000\n", "board daily 2026-12-25\n"),
       "line 6: the board line comes once, before any event"},
      {"two boards", replace(GOOD, "key 0.500000 20\n", "board daily 2026-12-25\nboard daily 2026-12-26\nkey 0.500000 20\n"),
       "line 4: the board line comes once"},
  };
  for (const Case& c : cases) {
    const ReplayParse p = parseReplay(c.text);
    EXPECT_FALSE(p.replay) << c.name;
    // Only the start of the message is compared, so a row may give the line number and the first
    // words and leave the rest out.
    EXPECT_EQ(p.error.rfind(c.error, 0), 0u) << c.name << ": " << p.error;
  }
}

// What the player is told of a file that cannot be a replay: its name, a
// colon, and why.
TEST(ReplayFile, FilesThatCannotBeReadSayWhy) {
  const std::string dir = ::testing::TempDir() + "/replay-files";
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir + "/a-directory.sqr");
  std::ofstream(dir + "/empty.sqr");
  {
    // The block closes the stream, so that the file has its full size on disk before loadReplay
    // looks at it.
    std::ofstream huge(dir + "/huge.sqr");
    huge << "shimmerquestling replay 1\nstart 0\n";
    // 17 * 2^20 is 17825792 bytes, above the limit of 16777216. The seek alone would not lengthen
    // the file; the newline written after it does.
    huge.seekp(17 << 20);  // sparse: larger than any replay, nothing written
    huge << "\n";
  }
  struct Case {
    const char* name;
    const char* error;
  } cases[] = {
      {"missing.sqr", "missing.sqr: No such file or directory"},
      {"a-directory.sqr", "a-directory.sqr: it is a directory, not a replay file"},
      {"empty.sqr", "empty.sqr: line 1: the file is empty"},
      {"huge.sqr", "huge.sqr: too large to be a replay (more than 16 MiB)"},
  };
  for (const Case& c : cases) {
    const std::string path = dir + "/" + c.name;
    const ReplayParse p = loadReplay(path);
    EXPECT_FALSE(p.replay) << c.name;
    EXPECT_EQ(p.error, dir + "/" + c.error);
  }
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace sq
