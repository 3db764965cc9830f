/*
 * Hands argument lists to the option parser and checks the error text or the options it gives
 * back. A large table holds accepted and refused command lines, where an empty error means
 * accepted. Smaller tests then look at the stored values, since the table compares errors alone.
 * The last test ties the help text to the parser, so that an option named in one is known to the
 * other.
 */
#include "program/options.h"

#include <gtest/gtest.h>

namespace sq {
namespace {

// With no arguments the host is left to be chosen automatically, and the switches stay off.
TEST(Options, NoneMeansTheGameAsItIs) {
  const ParsedOptions p = parseOptions({});
  EXPECT_EQ(p.error, "");
  EXPECT_EQ(p.options.host, HostChoice::automatic);
  EXPECT_FALSE(p.options.arrows);
  EXPECT_FALSE(p.options.mute);
}

// Errors are compared as whole strings, so a change of wording in the parser needs the same change
// here. Rows sit on both sides of a limit: board 65535 is accepted and 65536 refused, and speed
// "2." and ".5" pass while "." has no digit and fails.
TEST(Options, ValuesAndRefusals) {
  // Conflicts do not depend on the order of the arguments: --fullscreen before --terminal is
  // refused just as --scale after it is. So the parser can judge a combination only once it knows
  // the whole line. Some rows break two rules and thereby fix which error wins: an empty --replay
  // name with --headless reports the empty name.
  struct Case {
    // The arguments as the parser gets them, without the program's name. A value may start with a
    // dash: "-1" after --board is read as its value and refused as a number, not as an unknown
    // option.
    std::vector<std::string> args;
    // Two forms are told apart: "option --scale needs ..." when the value is absent, and "--scale
    // needs ..., not '0'" when it is there but unusable. The 400 nines are all digits, yet lie
    // beyond the double range (about 1.8E308), so a check of the characters alone would not refuse
    // them.
    std::string error;  // "" when accepted
  } cases[] = {
      {{"--terminal", "--mute", "--arrows"}, ""},
      {{"--scale", "3", "--fullscreen", "--stretch"}, ""},
      {{"--screenshot-at", "1.5", "shot.png"}, ""},
      {{"--replay", "a.sqr", "--speed", "0.5"}, ""},
      {{"--replay", "a.sqr", "--terminal", "--speed", "4", "--mute", "--arrows"}, ""},
      // An option the chosen mode ignores is refused.
      {{"--terminal", "--screenshot-at", "1", "f.png"}, "--screenshot-at is for the window, and does nothing with --terminal"},
      {{"--terminal", "--scale", "2"}, "--scale is for the window, and does nothing with --terminal"},
      {{"--fullscreen", "--terminal"}, "--fullscreen is for the window, and does nothing with --terminal"},
      {{"--replay", "a.sqr", "--headless", "--stretch"}, "--stretch is for the window, and does nothing with --headless"},
      {{"--window", "--scale", "2", "--stretch"}, ""},
      {{"--speed", "2"}, "--speed goes with --replay (it is the replay's speed)"},
      {{"--replay", "a.sqr", "--headless", "--speed", "0.5"}, "--speed does nothing with --headless (the check plays as fast as it can)"},
      {{"--replay", "a.sqr", "--headless", "--mute"}, "--mute does nothing with --headless (it plays no sound)"},
      {{"--verify", "a.sqr", "--mute"}, "--verify takes no other game option"},
      {{"--verify", "a.sqr", "--terminal"}, "--verify takes no other game option"},
      {{"--record", "a.sqr"}, ""},
      {{"--data-dir", "."}, ""},
      {{"--data-dir"}, "option --data-dir needs a DIR"},
      {{"--data-dir", ""}, "--data-dir needs a DIR (. for the current directory)"},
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
      // Empty file names are refused, not taken as "no file".
      {{"--record", ""}, "--record needs a FILE name, not an empty one"},
      {{"--replay", "", "--headless"}, "--replay needs a FILE name, not an empty one"},
      // Numbers: plain decimals, read the same way for every option.
      {{"--speed", "2", "--replay", "a.sqr"}, ""},
      {{"--speed", "2.", "--replay", "a.sqr"}, ""},
      {{"--speed", ".5", "--replay", "a.sqr"}, ""},
      {{"--screenshot-at", "0", "f.png"}, ""},
      {{"--speed", " 2"}, "--speed needs a factor from 0.01 to 1000, not ' 2'"},
      {{"--speed", "2 "}, "--speed needs a factor from 0.01 to 1000, not '2 '"},
      {{"--speed", "0x10"}, "--speed needs a factor from 0.01 to 1000, not '0x10'"},
      {{"--speed", "0x1p-5"}, "--speed needs a factor from 0.01 to 1000, not '0x1p-5'"},
      {{"--speed", "1e2"}, "--speed needs a factor from 0.01 to 1000, not '1e2'"},
      {{"--speed", "+2"}, "--speed needs a factor from 0.01 to 1000, not '+2'"},
      {{"--speed", "."}, "--speed needs a factor from 0.01 to 1000, not '.'"},
      {{"--speed", "1.2.3"}, "--speed needs a factor from 0.01 to 1000, not '1.2.3'"},
      {{"--screenshot-at", "", "f.png"}, "--screenshot-at needs a number of seconds, not ''"},
      {{"--screenshot-at", "inf", "f.png"}, "--screenshot-at needs a number of seconds, not 'inf'"},
      {{"--screenshot-at", "nan", "f.png"}, "--screenshot-at needs a number of seconds, not 'nan'"},
      {{"--screenshot-at", std::string(400, '9'), "f.png"},
       "--screenshot-at needs a number of seconds, not '" + std::string(400, '9') + "'"},
      {{"--scale", " 3"}, "--scale needs a whole number from 1 to 16, not ' 3'"},
      {{"--scale", "0x3"}, "--scale needs a whole number from 1 to 16, not '0x3'"},
      {{"--scale", "3.0"}, "--scale needs a whole number from 1 to 16, not '3.0'"},
      {{"--scale", "016"}, ""},
      // Each option once; the three hosts are one choice.
      {{"--speed", "2", "--replay", "a.sqr", "--speed", "3"}, "--speed is given more than once"},
      {{"--record", "a.sqr", "--record", "b.sqr"}, "--record is given more than once"},
      {{"--mute", "--mute"}, "--mute is given more than once"},
      {{"--help", "-h"}, "--help is given more than once"},
      {{"--window", "--terminal"}, "the host (--window, --terminal, --headless) is given more than once"},
      {{"--daily"}, ""},
      {{"--daily", "--terminal"}, ""},
      {{"--daily", "2026-12-25", "--record", "a.sqr"}, ""},
      {{"--daily", "2026-13-01"}, "--daily needs a date YYYY-MM-DD from 1970-01-01, not '2026-13-01'"},
      {{"--daily", "today"}, "--daily needs a date YYYY-MM-DD from 1970-01-01, not 'today'"},
      {{"--daily", "--replay", "a.sqr"}, "--daily and --replay cannot be used together (a replay names its board)"},
      {{"--board", "0"}, ""},
      {{"--board", "65535", "--record", "a.sqr"}, ""},
      {{"--board", "65536"}, "--board needs a board number from 0 to 65535, not '65536'"},
      {{"--board", "-1"}, "--board needs a board number from 0 to 65535, not '-1'"},
      {{"--board", "4e3"}, "--board needs a board number from 0 to 65535, not '4e3'"},
      {{"--board", "123456"}, "--board needs a board number from 0 to 65535, not '123456'"},
      {{"--board"}, "option --board needs a board number from 0 to 65535"},
      {{"--board", "7", "--daily"}, "--board and --daily cannot be used together (a date has its own board)"},
      {{"--board", "7", "--replay", "a.sqr"}, "--board and --replay cannot be used together (a replay names its board)"},
      {{"--verify", "a.sqr", "--board", "7"}, "--verify takes no other game option"},
      {{"--verify", "a.sqr"}, ""},
      {{"--verify"}, "option --verify needs a FILE"},
      {{"--verify", "a.sqr", "--daily"}, "--verify takes no other game option"},
  };
  // The failure message reads args[0], so every row needs at least one argument.
  for (const Case& c : cases) EXPECT_EQ(parseOptions(c.args).error, c.error) << c.args[0];
}

// The word after --daily is its date unless it is another option: "today" is taken and refused as
// a date in the table above, while "--mute" is left for the parser to read next.
TEST(Options, DailyTakesAnOptionalDate) {
  // An empty date stands for --daily given without one, so dailyDate alone cannot tell whether
  // --daily was given; the daily flag does that.
  EXPECT_EQ(parseOptions({"--daily", "--mute"}).options.dailyDate, "");
  EXPECT_TRUE(parseOptions({"--daily", "--mute"}).options.mute);
  EXPECT_EQ(parseOptions({"--daily", "2026-12-25"}).options.dailyDate, "2026-12-25");
  EXPECT_TRUE(parseOptions({"--daily"}).options.daily);
  EXPECT_EQ(parseOptions({"--verify", "x.sqr"}).options.verifyFile, "x.sqr");
  EXPECT_EQ(parseOptions({"--board", "4242"}).options.standardBoard, 4242);
  // Leading zeros do not make the number octal, which would give 34 here.
  EXPECT_EQ(parseOptions({"--board", "00042"}).options.standardBoard, 42);
  // A daily game leaves the board number unset, in keeping with the refusal of --board together
  // with --daily.
  EXPECT_FALSE(parseOptions({"--daily"}).options.standardBoard);
}

// A new option has to be added to this list by hand to be covered.
TEST(Options, HelpNamesEveryOption) {
  const std::string help = usageText();
  for (const char* o : {"--window", "--terminal", "--headless", "--scale", "--fullscreen", "--stretch",
                        "--screenshot-at", "--mute", "--arrows", "--data-dir", "--record", "--replay", "--speed", "--help",
                        "--version", "--daily", "--board", "--submit", "--name"}) {
    EXPECT_NE(help.find(o), std::string::npos) << o;
    // Given alone, many of these are still refused, --scale for its absent value and --name for
    // want of --submit. So the check is only that the error is not "unknown option", rather than
    // that there is none.
    EXPECT_EQ(parseOptions({o}).error.find("unknown option"), std::string::npos) << o;
  }
  // The short form sets the same flag as --help, which is why the table counts "--help -h" as a
  // repeat.
  EXPECT_TRUE(parseOptions({"-h"}).options.help);
  // SQ_VERSION must be a string literal, as it is joined to its neighbours when compiled.
  EXPECT_EQ(versionText(), "shimmerquestling " SQ_VERSION "\n");
}

}  // namespace
}  // namespace sq
