#include "replay/replay_file.h"

#include <gtest/gtest.h>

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
  ASSERT_EQ(r.events.size(), 5u);
  EXPECT_EQ(r.events[0].key, " ");
  EXPECT_EQ(r.events[1].reading, 43203.0f);
  EXPECT_EQ(r.events[1].screen, 0x0123456789abcdefull);
  EXPECT_EQ(r.events[2].key, std::string("\0H", 2));
  EXPECT_EQ(r.events[3].kind, Replay::Event::brk);
  EXPECT_EQ(r.exitStatus, 0);
  EXPECT_EQ(r.elapsedSeconds, 13.0f);
  EXPECT_EQ(formatReplay(r), GOOD);
}

TEST(ReplayFile, ClockReadingsKeepEveryBit) {
  Replay r;
  r.ended = true;
  Replay::Event e{Replay::Event::clock, 1.0, {}};
  e.reading = 86399.99f;
  r.events.push_back(e);
  const ReplayParse p = parseReplay(formatReplay(r));
  ASSERT_TRUE(p.replay) << p.error;
  EXPECT_EQ(p.replay->events[0].reading, 86399.99f);
}

TEST(ReplayFile, BadFilesAreRefusedNamingTheLine) {
  auto replace = [](std::string text, const std::string& from, const std::string& to) {
    return text.replace(text.find(from), from.size(), to);
  };
  struct Case {
    const char* name;
    std::string text;
    const char* error;
  } cases[] = {
      {"empty", "", "line 1: the file is empty"},
      {"garbage", "\x7f" "ELF\x01\x02", "line 1: this is not a replay file"},
      {"wrong version", replace(GOOD, "replay 1", "replay 2"), "line 1: a replay of another version"},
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
  };
  for (const Case& c : cases) {
    const ReplayParse p = parseReplay(c.text);
    EXPECT_FALSE(p.replay) << c.name;
    EXPECT_EQ(p.error.rfind(c.error, 0), 0u) << c.name << ": " << p.error;
  }
}

TEST(ReplayFile, HugeFilesAreRefusedBeforeReading) {
  const std::string path = ::testing::TempDir() + "/huge.sqr";
  {
    std::FILE* f = std::fopen(path.c_str(), "w");
    ASSERT_TRUE(f);
    std::fputs("shimmerquestling replay 1\nstart 0\n", f);
    const std::string line = "key 1.000000 20\n";
    for (int i = 0; i < (20 << 20) / 16; ++i) std::fputs(line.c_str(), f);
    std::fclose(f);
  }
  const ReplayParse p = loadReplay(path);
  EXPECT_FALSE(p.replay);
  EXPECT_NE(p.error.find("too large"), std::string::npos);
  std::remove(path.c_str());
  EXPECT_NE(loadReplay(path).error.find("cannot read"), std::string::npos);
}

}  // namespace
}  // namespace sq
