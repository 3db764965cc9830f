// Start-up: read the options, pick the host that shows the console, run the
// game on it (recording or replaying it when asked) and turn the way it
// ended into the exit status.
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <unistd.h>

#include "app/program_flow.h"
#include "best_times_folder.h"
#include "compose_cache.h"
#include "options.h"
#include "platform/console/console.h"
#include "platform/hosts/headless/headless_host.h"
#include "platform/files/data_folder.h"
#include "platform/files/posix_file_store.h"
#include "replay/replay_output.h"
#include "replay/replay_seam.h"
#include "scores/best_times.h"
#include "submit_loader.h"
#include "verify/verifier.h"
#ifdef SQ_HAVE_WINDOW
#include "window_loader.h"
#endif
#ifdef SQ_TERMINAL_HOST
#include "platform/hosts/terminal/terminal_host.h"
#endif
#if defined(SQ_HAVE_WINDOW) || defined(SQ_TERMINAL_HOST)
#define SQ_STOP_SIGNALS
#include "platform/hosts/stop_signals.h"
#endif

namespace {

bool hasDisplay() {
  for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY"}) {
    const char* value = std::getenv(name);
    if (value != nullptr && *value != '\0') return true;
  }
  return false;
}

#ifdef SQ_HAVE_WINDOW
std::unique_ptr<sq::Host> openWindow(const sq::Options& options, const std::string& dataFolder) {
  sq::WindowSettings settings;
  settings.scale = options.scale;
  settings.fullscreen = options.fullscreen;
  settings.stretch = options.stretch;
  settings.mute = options.mute;
  settings.screenshotAt = options.screenshotAt;
  settings.screenshotFile = options.screenshotFile;
  const char* home = std::getenv("HOME");
  settings.screenshotFolder = sq::picturesFolder(
      std::getenv("XDG_PICTURES_DIR"), sq::userDirsPictures(sq::readUserDirs(std::getenv("XDG_CONFIG_HOME"), home), home),
      dataFolder);
  const std::string composeCache = sq::nameComposeCache();
  std::unique_ptr<sq::Host> window = sq::openWindowModule(settings);
  sq::keepComposeCache(composeCache);
  return window;
}
#endif

// The window when asked for or when a display is there and it opens; the
// terminal when asked for, when there is no display, or when the window
// cannot open; nothing shown for --headless (and in a build without hosts).
// Throws HostStop when the host asked for by name cannot be had.
std::unique_ptr<sq::Host> makeHost(const sq::Options& options, const std::string& dataFolder,
                                   std::vector<std::string>& notes) {
  const bool automatic = options.host == sq::HostChoice::automatic;
#ifdef SQ_HAVE_WINDOW
  if (options.host == sq::HostChoice::window || (automatic && hasDisplay())) {
    try {
      return openWindow(options, dataFolder);
    } catch (const sq::HostStop& stop) {
      if (!automatic)
        throw sq::HostStop{"cannot open a window (" + stop.reason + "); check DISPLAY, or play in a terminal with --terminal"};
      notes.push_back("no window (" + stop.reason + "); using the terminal");
      std::cerr << "shimmerquestling: " << notes.back() << "\n";
    }
  }
#endif
#ifdef SQ_TERMINAL_HOST
  if (options.host == sq::HostChoice::terminal || automatic) return std::make_unique<sq::TerminalHost>(options.mute);
#endif
  (void)automatic;
  (void)hasDisplay;
  (void)dataFolder;
  (void)notes;
  return std::make_unique<sq::HeadlessHost>();
}

// What start-up has to tell the player (a table copied from the old place,
// one that can only be read, no window) is said on stderr, which the game's
// screen then covers at once: a host the player sees shows it on the console
// too, before the title and outside any recording, until a key. False when
// the player quit there.
bool showNotes(sq::Host& host, const std::vector<std::string>& notes) {
  if (notes.empty() || !host.interactive() || dynamic_cast<sq::HeadlessHost*>(&host) != nullptr) return true;
  sq::Console con(host);
  try {
    for (const std::string& note : notes) {
      con.writeText(note, sq::END_LINE);
      con.writeText("", sq::END_LINE);
    }
    con.writeText(sq::CLOSING_PROMPT);
    while (con.pollKey().empty()) {
    }
  } catch (const sq::ProgramEnd&) {
    return false;
  }
  return true;
}

// --verify: the verdict on the replay in `path` as one line of JSON, and
// the exit status 0 for an honest run, 1 for a refused one, 2 for a file
// that cannot be read.
int verifyFile(const std::string& path) {
  const sq::VerifyLimits limits = sq::defaultVerifyLimits();
  errno = 0;
  std::ifstream in(path, std::ios::binary);
  std::string text;
  if (in) {
    // One byte more than the limit is enough to tell a file too large.
    text.resize(limits.maxBytes + 1);
    in.read(text.data(), static_cast<std::streamsize>(text.size()));
    text.resize(static_cast<std::size_t>(in.gcount()));
  }
  if (!in && !in.eof()) {
    sq::Verdict v;
    v.rule = "unreadable";
    v.reason = path + ": cannot be read" + (errno != 0 ? std::string(" (") + std::strerror(errno) + ")" : "");
    std::cout << v.json() << "\n";
    return 2;
  }
  const sq::Verdict v = sq::verifyReplay(text, limits);
  std::cout << v.json() << "\n";
  return v.verified ? 0 : 1;
}

// --submit URL: sends the run to the hall and says what it answered; 0 when
// the hall verified it.
sq::Submitted submitRun(const sq::Options& options, const std::string& replayText) {
  const std::string name = options.hallName.empty() ? sq::defaultHallName() : options.hallName;
  const sq::Submitted o = sq::submitThroughModule(options.submitUrl, name, replayText);
  (o.verified ? std::cout : std::cerr) << "shimmerquestling: " << o.line << "\n";
  return o;
}

// A finished run the hall did not take is kept in the data folder, under a
// name of its own, for `--submit URL --replay FILE` to send later; one line
// for the player naming the file, or saying why it could not be kept.
std::string keepUnsubmitted(const std::string& hallUrl, const std::string& folder, const sq::Replay& run) {
  const std::time_t now = std::time(nullptr);
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", std::localtime(&now));
  const std::string scores = sq::pathIn(folder, sq::BEST_TIMES_FILE);
  for (int n = 1; n <= 99; ++n) {
    const std::string file = sq::pathIn(folder, std::string("unsubmitted-") + stamp + (n > 1 ? "-" + std::to_string(n) : "") + ".sqr");
    if (access(file.c_str(), F_OK) == 0) continue;  // an earlier run of this second
    sq::ReplayOutput::Opened opened = sq::ReplayOutput::open(file, scores);
    if (!opened.output) return "the run could not be kept: " + opened.error;
    const std::string problem = opened.output->write(run);
    if (!problem.empty()) return "the run could not be kept: " + problem;
    return "the run is kept in " + file + "; send it later with: shimmerquestling --submit " + hallUrl +
           " --replay " + file;
  }
  return "the run could not be kept: too many kept runs of this second in " + folder;
}

// Writes the text to standard output; false (and one line on stderr) when it
// could not all be written there, a full disk say, which the caller's status
// must then show.
bool printed(const std::string& text, const char* what) {
  std::cout << text << std::flush;
  if (std::cout) return true;
  std::cerr << "shimmerquestling: cannot write " << what << " to standard output\n";
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  const sq::ParsedOptions parsed = sq::parseOptions(std::vector<std::string>(argv + 1, argv + argc));
  if (!parsed.error.empty()) {
    std::cerr << "shimmerquestling: " << parsed.error << " (try --help)\n";
    return 2;
  }
  const sq::Options& options = parsed.options;
  if (options.help || options.version) {
    return printed(options.help ? sq::usageText() : sq::versionText(), options.help ? "the help" : "the version") ? 0 : 1;
  }

  if (!options.verifyFile.empty()) return verifyFile(options.verifyFile);

  // The standard game's board: the date's when asked for, or the one the
  // replay names.
  sq::BoardChoice board;
  if (options.daily) board.dailyDate = options.dailyDate.empty() ? sq::todayUtc() : *sq::parseIsoDate(options.dailyDate);
  board.standardBoard = options.standardBoard;
  // The number of the standard board a finished game was played on, said
  // once the screen is given back (the game's screens show no number).
  std::optional<int> playedBoard;
  board.finished = [&playedBoard](float, std::optional<int> number) { playedBoard = number; };
  std::optional<sq::Replay> replay;
  if (!options.replayFile.empty()) {
    sq::ReplayParse p = sq::loadReplay(options.replayFile);
    if (!p.replay) {
      std::cerr << "shimmerquestling: cannot play the replay " << p.error << "\n";
      return 1;
    }
    replay = std::move(p.replay);
    if (replay->dailyDate) board.dailyDate = sq::parseIsoDate(*replay->dailyDate);
    board.standardBoard = replay->standardBoard;
    // A kept replay goes to the hall as it is, unplayed: the hall verifies
    // it. The reader has just taken the file, so it is of a replay's size.
    if (!options.submitUrl.empty()) {
      std::ifstream in(options.replayFile, std::ios::binary);
      const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
      return submitRun(options, text).verified ? 0 : 1;
    }
  }
  // A game played for the hall: a name it would refuse, or a hall that does
  // not answer, is said before the game, not after it.
  const std::string hallUrl = options.liveUrl.empty() ? options.submitUrl : options.liveUrl;
  const std::string hallName = options.hallName.empty() ? sq::defaultHallName() : options.hallName;
  if (!hallUrl.empty()) {
    const sq::Submitted check = sq::checkHallThroughModule(hallUrl, hallName);
    if (!check.verified) {
      std::cerr << "shimmerquestling: " << check.line << "; no game was played"
                << (options.hallName.empty() ? " (--name NAME gives another name)" : "") << "\n";
      return 1;
    }
  }
  // The best times' folder is settled before the title, so that a folder
  // that cannot keep them costs no game.
  const sq::BestTimesFolder folder = sq::settleBestTimesFolder(options);
  for (const std::string& note : folder.notes) std::cerr << "shimmerquestling: " << note << "\n";
  if (folder.path.empty()) {
    std::cerr << "shimmerquestling: " << folder.error << "\n";
    return 1;
  }
  // The recording's file is checked and made before any play, so that a
  // path that cannot take it, or that is SCORES.DAT, costs no game.
  std::unique_ptr<sq::ReplayOutput> recordTo;
  if (!options.recordFile.empty()) {
    sq::ReplayOutput::Opened opened = sq::ReplayOutput::open(options.recordFile, sq::pathIn(folder.path, sq::BEST_TIMES_FILE));
    if (!opened.output) {
      std::cerr << "shimmerquestling: " << opened.error << "\n";
      return 2;
    }
    recordTo = std::move(opened.output);
  }

  std::unique_ptr<sq::Host> host;
  std::vector<std::string> notes = folder.notes;
  try {
    host = makeHost(options, folder.path, notes);
  } catch (const sq::HostStop& stop) {  // no terminal to take over, say
    std::cerr << "shimmerquestling: " << stop.reason << "\n";
    return 1;
  }
  if (!showNotes(*host, notes)) return 0;
  // A live run is dealt only now, once nothing stands between it and the
  // start: the hall wants the run begun within half a minute of the deal.
  std::unique_ptr<sq::LiveLink> live;
  if (!options.liveUrl.empty()) {
    live = std::make_unique<sq::LiveLink>(options.liveUrl, hallName, options.daily);
    std::string problem = live->why();
    if (live->open()) {
      const std::string& line = live->boardLine();
      if (line.starts_with("board standard ") && sq::parseBoardNumber(line.substr(15))) {
        board.standardBoard = sq::parseBoardNumber(line.substr(15));
      } else if (line.starts_with("board daily ") && sq::parseIsoDate(line.substr(12))) {
        board.dailyDate = sq::parseIsoDate(line.substr(12));
      } else {
        problem = "the hall dealt a board this program does not know";
      }
    }
    if (!live->open() || !problem.empty()) {
      live.reset();
      host.reset();  // the terminal given back before the message
      std::cerr << "shimmerquestling: " << problem << "; no game was played\n";
      return 1;
    }
  }
  sq::PosixFileStore bestTimesFolder(folder.path);
  std::unique_ptr<sq::ReplaySeam> seam;
  if (replay) {
    // Watching keeps to the speed; on a host that shows nothing (the
    // headless check, or a build without hosts) there is nothing to watch,
    // so it plays as fast as it can.
    const bool shown = dynamic_cast<sq::HeadlessHost*>(host.get()) == nullptr;
    const double speed = shown ? options.speed : 0;
    seam = std::make_unique<sq::ReplaySeam>(*host, bestTimesFolder, sq::ReplaySeam::Playback{*replay, speed, {}});
  } else if (live) {
    // Each line goes to the hall as the game makes it, on the board dealt.
    sq::ReplaySeam::Recording recording;
    recording.lines = [&live](const std::string& line) { live->send(line); };
    if (board.dailyDate) recording.dailyDate = sq::isoDateText(*board.dailyDate);
    recording.standardBoard = board.standardBoard;
    seam = std::make_unique<sq::ReplaySeam>(*host, bestTimesFolder, std::move(recording));
  } else if (recordTo || !options.submitUrl.empty()) {
    seam = std::make_unique<sq::ReplaySeam>(*host, bestTimesFolder, sq::ReplaySeam::Recording{});
  } else {
    seam = std::make_unique<sq::ReplaySeam>(*host, bestTimesFolder, sq::ReplaySeam::Live{});
  }
  sq::RunReport report;
  {
    sq::Console console(*seam);
    console.arrowsAsDigits = options.arrows;
    report = seam->run(console, [&board](sq::Console& con, sq::FileStore& files) { sq::runGame(con, files, board); });
  }
  std::string afterwards;  // said once the host has given the terminal back
  if (report.outcome.stopped() && !replay) afterwards = report.outcome.stopReason;
  // A recording lost to its size limit: the file stays as it was, and a run
  // recorded only for the hall has nothing to send.
  if (!report.recordingLost.empty()) {
    afterwards = report.recordingLost;
    if (report.exitStatus == 0) report.exitStatus = 1;
  }
  if (report.recording && board.dailyDate) report.recording->dailyDate = sq::isoDateText(*board.dailyDate);
  if (report.recording) report.recording->standardBoard = board.standardBoard;
  if (recordTo && report.recording) {
#ifdef SQ_STOP_SIGNALS
    // A run that SIGTERM, SIGHUP or SIGINT ended says so, as the caller sees it.
    sq::noteEndingSignal(*report.recording, sq::stop_signals::endingSignal());
#endif
    afterwards = recordTo->write(*report.recording);
    // A run asked to be recorded whose replay was lost does not end as a success.
    if (!afterwards.empty() && report.exitStatus == 0) report.exitStatus = 1;
  }
  seam.reset();
  host.reset();
  // A game played here (not a replay, whose verdict is the line said) names
  // its board on standard output.
  if (playedBoard && !replay &&
      !printed("shimmerquestling: standard board " + std::to_string(*playedBoard) + " (--board " +
                   std::to_string(*playedBoard) + " plays it again)\n",
               "the board's number"))
    report.exitStatus = report.exitStatus ? report.exitStatus : 1;
  if (replay && options.host == sq::HostChoice::headless) {
    if (!printed("replay: " + report.verdict + "\n", "the verdict")) report.exitStatus = 1;
  } else {
    if (replay) afterwards = "replay: " + report.verdict;
    if (!afterwards.empty()) std::cerr << "shimmerquestling: " << afterwards << "\n";
  }
#ifdef SQ_STOP_SIGNALS
  sq::stop_signals::endAsSignalled();  // ended by SIGTERM, SIGHUP or SIGINT: the caller is told so
#endif
  if (live) {
    // The end line went out with the recording; a run stopped short or lost
    // to the size limit has none, and its connection is closed.
    // The verdict comes at once, unless the connection is being taken back.
    if (report.recording && !live->settled(1))
      std::cerr << "shimmerquestling: waiting for the hall's verdict on the live run\n";
    const sq::Submitted verdict = live->finish(report.recording.has_value());
    if (!report.recording || !report.recording->elapsedSeconds) {
      std::cerr << "shimmerquestling: " << (report.recordingLost.empty() ? "no game finished, so " : "")
                << "the hall witnessed no run\n";
      return report.exitStatus ? report.exitStatus : 1;
    }
    (verdict.verified ? std::cout : std::cerr) << "shimmerquestling: " << verdict.line << "\n";
    if (!verdict.verified)
      std::cerr << "shimmerquestling: " << keepUnsubmitted(options.liveUrl, folder.path, *report.recording) << "\n";
    return report.exitStatus ? report.exitStatus : verdict.verified ? 0 : 1;
  }
  if (!options.submitUrl.empty() && !replay) {
    if (!report.recording || !report.recording->elapsedSeconds) {
      if (report.recordingLost.empty()) std::cerr << "shimmerquestling: no game finished, so nothing went to the hall\n";
      else std::cerr << "shimmerquestling: nothing went to the hall\n";
      return report.exitStatus ? report.exitStatus : 1;
    }
    const sq::Submitted submitted = submitRun(options, sq::formatReplay(*report.recording));
    if (!submitted.verified) std::cerr << "shimmerquestling: " << keepUnsubmitted(options.submitUrl, folder.path, *report.recording) << "\n";
    return report.exitStatus ? report.exitStatus : submitted.verified ? 0 : 1;
  }
  return report.exitStatus;
}
