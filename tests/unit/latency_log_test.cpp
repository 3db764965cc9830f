#include "platform/present/latency_log.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <unistd.h>

#include "platform/console/clock.h"

namespace sq {
namespace {

std::vector<std::string> keyLines(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);)
    if (line.rfind("key ", 0) == 0) out.push_back(line);
  return out;
}

std::string valueOf(const std::string& text, const std::string& name) {
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);)
    if (line.rfind(name + " ", 0) == 0) return line.substr(name.size() + 1);
  return {};
}

// A key, the change it made, the picture that showed it: two times from the
// key's arrival, in order; a key that changed nothing is counted, not timed;
// a change seen before a key is not credited to it.
TEST(LatencyLog, TimesKeysToTheChangeAndThePicture) {
  // On, so it writes its record when it goes: into the tests' own folder,
  // removed after the log (declared first, so it goes last).
  struct RemovedAfter {
    std::string path;
    ~RemovedAfter() { std::remove(path.c_str()); }
  } record{testing::TempDir() + "latency_log_times.txt"};
  LatencyLog log(record.path);
  log.screenSeen(5);
  log.presented();  // the first picture, before any key
  const double t = monotonicSeconds();
  log.keyArrived(t);
  log.screenSeen(5);  // nothing changed yet
  log.screenSeen(6);
  log.presented();
  log.keyArrived(monotonicSeconds());  // a move into a wall: no change
  log.keyArrived(monotonicSeconds());
  log.screenSeen(6);
  log.presented();  // not this key's picture: nothing changed
  log.screenSeen(7);
  log.presented();

  const std::string text = log.text();
  EXPECT_EQ(valueOf(text, "keys_unchanged"), "1");
  EXPECT_NE(valueOf(text, "first_present_unix_ns"), "-1");
  const std::vector<std::string> keys = keyLines(text);
  ASSERT_EQ(keys.size(), 2u) << text;
  for (const std::string& line : keys) {
    double toChange = -1, toPicture = -1;
    ASSERT_EQ(std::sscanf(line.c_str(), "key %lf %lf", &toChange, &toPicture), 2) << line;
    EXPECT_GE(toChange, 0);
    EXPECT_GE(toPicture, toChange);
    EXPECT_LT(toPicture, 10);
  }
}

TEST(LatencyLog, WrittenOnlyWhenOn) {
  const std::string path = testing::TempDir() + "latency_log_test.txt";
  std::remove(path.c_str());
  {
    LatencyLog off("");
    EXPECT_FALSE(off.on());
    off.keyArrived(1);
    off.screenSeen(9);
    off.presented();
  }
  EXPECT_FALSE(std::ifstream(path).good());
  {
    LatencyLog on(path);
    on.keyArrived(monotonicSeconds());
    on.screenSeen(2);
    on.presented();
  }
  std::ifstream in(path);
  ASSERT_TRUE(in.good());
  std::stringstream whole;
  whole << in.rdbuf();
  EXPECT_EQ(keyLines(whole.str()).size(), 1u) << whole.str();
  std::remove(path.c_str());
}

TEST(LatencyLog, OffUnlessTheEnvironmentNamesAFile) {
  unsetenv("SQ_LATENCY_LOG");
  EXPECT_FALSE(LatencyLog().on());
  unsetenv("SQ_NAIVE_HOST");
  EXPECT_FALSE(naiveHostRequested());
}

}  // namespace
}  // namespace sq
