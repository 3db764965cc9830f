// Start-up: read the options, pick the host that shows the console, run the
// game on it (recording or replaying it when asked) and turn the way it
// ended into the exit status.
#include <cstdlib>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/program_flow.h"
#include "options.h"
#include "platform/clock.h"
#include "platform/console.h"
#include "platform/headless/headless_host.h"
#include "platform/overlay_file_store.h"
#include "platform/posix_file_store.h"
#include "platform/program.h"
#include "replay/recorder.h"
#include "replay/replay_player.h"
#ifdef SQ_HAVE_WINDOW
#include "platform/sdl/sdl_host.h"
#endif
#ifdef SQ_TERMINAL_HOST
#include "platform/terminal/terminal_host.h"
#include "platform/terminal/terminal_signals.h"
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
std::unique_ptr<sq::Host> openWindow(const sq::Options& options, std::string& error) {
  sq::WindowSettings settings;
  settings.scale = options.scale;
  settings.fullscreen = options.fullscreen;
  settings.stretch = options.stretch;
  settings.mute = options.mute;
  settings.screenshotAt = options.screenshotAt;
  settings.screenshotFile = options.screenshotFile;
  return sq::SdlHost::open(settings, error);
}
#endif

// The window when asked for or when a display is there and it opens; the
// terminal when asked for, when there is no display, or when the window
// cannot open. Throws HostStop when the host asked for by name cannot be had.
std::unique_ptr<sq::Host> makeHost(const sq::Options& options) {
  const bool automatic = options.host == sq::HostChoice::automatic;
#ifdef SQ_HAVE_WINDOW
  if (options.host == sq::HostChoice::window || (automatic && hasDisplay())) {
    std::string error;
    if (auto window = openWindow(options, error)) return window;
    if (!automatic) throw sq::HostStop{"cannot open a window (" + error + "); check DISPLAY, or play in a terminal with --terminal"};
    std::cerr << "shimmerquestling: no window (" << error << "); using the terminal\n";
  }
#endif
#ifdef SQ_TERMINAL_HOST
  if (options.host == sq::HostChoice::terminal || automatic) return std::make_unique<sq::TerminalHost>(options.mute);
#endif
  // A build without hosts runs the program with nothing shown.
  (void)automatic;
  (void)hasDisplay;
  return std::make_unique<sq::HeadlessHost>();
}

void playGame(sq::Console& con) { sq::runGame(con); }

// --replay FILE --headless: as fast as the machine allows, with a verdict.
int replayWithoutScreen(const sq::Replay& replay) {
  const sq::ReplayVerdict v = sq::replayHeadless(replay, playGame);
  std::cout << "replay: " << v.summary << "\n";
  return v.matches ? 0 : 1;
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
    std::cout << (options.help ? sq::usageText() : sq::versionText());
    return 0;
  }

  std::optional<sq::Replay> replay;
  if (!options.replayFile.empty()) {
    sq::ReplayParse p = sq::loadReplay(options.replayFile);
    if (!p.replay) {
      std::cerr << "shimmerquestling: cannot play the replay " << p.error << "\n";
      return 1;
    }
    replay = std::move(p.replay);
    if (options.host == sq::HostChoice::headless) return replayWithoutScreen(*replay);
  }

  std::unique_ptr<sq::Host> host;
  try {
    host = makeHost(options);
  } catch (const sq::HostStop& stop) {  // no terminal to take over, say
    std::cerr << "shimmerquestling: " << stop.reason << "\n";
    return 1;
  }
  std::unique_ptr<sq::ReplayHost> replayHost;
  if (replay) replayHost = std::make_unique<sq::ReplayHost>(*host, *replay, options.speed);
  int status = 1;
  std::string afterwards;  // said once the host has given the terminal back
  try {
    sq::Console console(replayHost ? static_cast<sq::Host&>(*replayHost) : *host);
    console.arrowsAsDigits = options.arrows;
    std::optional<sq::ReplayClock> replayClock;
    sq::PosixFileStore currentDirectory;
    sq::OverlayFileStore replayScores(currentDirectory);  // a replay never changes SCORES.DAT
    if (replay) {
      replayClock.emplace(console, *replay);
      console.fileStore = &replayScores;
    }
    std::unique_ptr<sq::Recorder> recorder;
    if (!options.recordFile.empty()) {
      const double start = sq::monotonicSeconds();
      recorder = std::make_unique<sq::Recorder>(options.recordFile, [start] { return sq::monotonicSeconds() - start; });
      recorder->attach(console);
    }
    status = sq::runProgram(console, [&] { playGame(console); });
    if (recorder) {
      recorder->finish(console, status);
      afterwards = recorder->problem();
    }
    if (replay) afterwards = "replay: " + sq::judgeReplay(*replay, console, *replayClock, status, replayHost->eventsLeft()).summary;
  } catch (const sq::HostStop& stop) {
    afterwards = stop.reason;
  }
  replayHost.reset();
  host.reset();
  if (!afterwards.empty()) std::cerr << "shimmerquestling: " << afterwards << "\n";
#ifdef SQ_TERMINAL_HOST
  sq::terminal_signals::endAsSignalled();  // ended by SIGTERM, SIGHUP or SIGINT: the caller is told so
#endif
  return status;
}
