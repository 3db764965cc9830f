// The command line.
#pragma once
#include <optional>
#include <string>
#include <vector>

namespace sq {

enum class HostChoice { automatic, window, terminal, headless };

struct Options {
  HostChoice host = HostChoice::automatic;
  int scale = 0;            // window: whole-number scale, 0 for the largest that fits
  bool fullscreen = false;  // window: start in fullscreen
  bool stretch = false;     // window: stretch the text screen to 4:3 instead of letterboxing
  bool mute = false;        // no sound, same timings
  std::optional<double> screenshotAt;  // window: seconds after start to write a screenshot
  std::string screenshotFile;
  std::string recordFile;  // write a replay of this run here
  std::string replayFile;  // play this replay instead of taking keys
  std::string dataDir;     // the folder of SCORES.DAT; empty for the player's data folder
  double speed = 1;        // replay speed in the window or terminal
  bool daily = false;      // the standard game on a date's board
  std::string dailyDate;   // its date, YYYY-MM-DD (empty: today's, in UTC)
  std::optional<int> standardBoard;  // --board N: the standard game on numbered board N (0-65535)
  std::string verifyFile;  // judge this replay and print the verdict
  bool arrows = false;     // the arrow keys act as 8, 4, 6 and 2 (keyboards without a keypad)
  std::string submitUrl;   // send the finished run (or the --replay file) to the hall of fame there
  std::string liveUrl;     // play a live run the hall of fame there deals, witnessed as it is played
  std::string hallName;    // the name to submit or play live under (empty: the login name)
  bool help = false;       // print the usage and stop
  bool version = false;    // print the version and stop
};

struct ParsedOptions {
  Options options;
  std::string error;  // not empty when the command line could not be read
};

ParsedOptions parseOptions(const std::vector<std::string>& args);

// The --help text and the --version text.
std::string usageText();
std::string versionText();

}  // namespace sq
