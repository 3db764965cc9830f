// Start-up: read the options, pick the host that shows the console, run the
// game on it and turn the way it ended into the exit status.
#include <cstdlib>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "app/program_flow.h"
#include "options.h"
#include "platform/console.h"
#include "platform/headless/headless_host.h"
#include "platform/program.h"
#ifdef SQ_HAVE_WINDOW
#include "platform/sdl/sdl_host.h"
#endif

namespace {

bool haveDisplay() {
  const char* x = std::getenv("DISPLAY");
  const char* wayland = std::getenv("WAYLAND_DISPLAY");
  return (x && *x) || (wayland && *wayland);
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

// The window when a display is there and it opens; otherwise the headless
// host runs the program with nothing shown. Null when the host asked for by
// name cannot be had.
std::unique_ptr<sq::Host> makeHost(const sq::Options& options) {
  std::string error = "this build has no window";
  if (options.host == sq::HostChoice::headless) return std::make_unique<sq::HeadlessHost>();
  if (options.host == sq::HostChoice::window || (options.host == sq::HostChoice::automatic && haveDisplay())) {
#ifdef SQ_HAVE_WINDOW
    if (auto window = openWindow(options, error)) return window;
#endif
    if (options.host == sq::HostChoice::window) {
      std::cerr << "shimmerquestling: cannot open a window: " << error << "\n";
      return nullptr;
    }
    std::cerr << "shimmerquestling: no window (" << error << "); running without a display\n";
  } else if (options.host == sq::HostChoice::automatic) {
    std::cerr << "shimmerquestling: no display; running without one\n";
  } else {
    std::cerr << "shimmerquestling: the terminal is not available yet; running without a display\n";
  }
  return std::make_unique<sq::HeadlessHost>();
}

}  // namespace

int main(int argc, char** argv) {
  const sq::ParsedOptions parsed = sq::parseOptions(std::vector<std::string>(argv + 1, argv + argc));
  if (!parsed.error.empty()) {
    std::cerr << "shimmerquestling: " << parsed.error << " (try --help)\n";
    return 2;
  }
  std::unique_ptr<sq::Host> host = makeHost(parsed.options);
  if (!host) return 1;
  try {
    sq::Console console(*host);
    return sq::runProgram(console, [&] { sq::runGame(console); });
  } catch (const sq::HostStop& stop) {
    std::cerr << "shimmerquestling: " << stop.reason << "\n";
    return 1;
  }
}
