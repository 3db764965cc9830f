#include "options.h"

#include <gtest/gtest.h>

namespace sq {
namespace {

TEST(Options, NoneMeansTheGameAsItIs) {
  const ParsedOptions p = parseOptions({});
  EXPECT_EQ(p.error, "");
  EXPECT_EQ(p.options.host, HostChoice::automatic);
  EXPECT_FALSE(p.options.arrows);
  EXPECT_FALSE(p.options.mute);
}

TEST(Options, ValuesAndRefusals) {
  struct Case {
    std::vector<std::string> args;
    const char* error;  // "" when accepted
  } cases[] = {
      {{"--terminal", "--mute", "--arrows"}, ""},
      {{"--scale", "3", "--fullscreen", "--stretch"}, ""},
      {{"--screenshot-at", "1.5", "shot.png"}, ""},
      {{"--replay", "a.sqr", "--headless", "--speed", "0.5"}, ""},
      {{"--record", "a.sqr"}, ""},
      {{"--bogus"}, "unknown option '--bogus'"},
      {{"--scale"}, "option --scale needs a whole number from 1 to 16"},
      {{"--scale", "0"}, "--scale needs a whole number from 1 to 16, not '0'"},
      {{"--scale", "2x"}, "--scale needs a whole number from 1 to 16, not '2x'"},
      {{"--speed", "0"}, "--speed needs a factor from 0.01 to 1000, not '0'"},
      {{"--screenshot-at", "-1", "f.png"}, "--screenshot-at needs a number of seconds, not '-1'"},
      {{"--screenshot-at", "1"}, "option --screenshot-at needs SECONDS and FILE"},
      {{"--record", "a", "--replay", "b"}, "--record and --replay cannot be used together"},
      {{"--headless"}, "--headless plays only a replay (nobody could press a key): add --replay FILE"},
      {{"--submit", "http://127.0.0.1:8080/", "--name", "Ann"}, ""},
      {{"--submit", "https://hall.example/sq/", "--replay", "a.sqr"}, ""},
      {{"--submit", "hall.example"}, "--submit needs the hall's URL, http://... or https://..., not 'hall.example'"},
      {{"--name", "Ann"}, "--name goes with --submit"},
      {{"--submit", "http://h/", "--verify", "a.sqr"}, "--verify takes no other game option"},
  };
  for (const Case& c : cases) EXPECT_EQ(parseOptions(c.args).error, c.error) << c.args[0];
}

TEST(Options, HelpNamesEveryOption) {
  const std::string help = usageText();
  for (const char* o : {"--window", "--terminal", "--headless", "--scale", "--fullscreen", "--stretch",
                        "--screenshot-at", "--mute", "--arrows", "--record", "--replay", "--speed", "--help",
                        "--version", "--submit", "--name"}) {
    EXPECT_NE(help.find(o), std::string::npos) << o;
    EXPECT_EQ(parseOptions({o}).error.find("unknown option"), std::string::npos) << o;
  }
  EXPECT_TRUE(parseOptions({"-h"}).options.help);
  EXPECT_EQ(versionText(), "shimmerquestling 1.0.0\n");
}

}  // namespace
}  // namespace sq
