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
#ifdef SQ_TERMINAL_HOST
#include "platform/terminal/terminal_host.h"
#endif

namespace {

bool hasDisplay() {
  for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY"}) {
    const char* value = std::getenv(name);
    if (value != nullptr && *value != '\0') return true;
  }
  return false;
}

std::unique_ptr<sq::Host> makeHost(const sq::Options& options) {
#ifdef SQ_TERMINAL_HOST
  // The terminal when asked for, or when there is no display to open a window on.
  if (options.host == sq::HostChoice::terminal || (options.host == sq::HostChoice::automatic && !hasDisplay()))
    return std::make_unique<sq::TerminalHost>(options.mute);
#endif
  // The window host joins here; until then the headless host runs the
  // program with nothing shown.
  (void)options;
  (void)hasDisplay;
  return std::make_unique<sq::HeadlessHost>();
}

}  // namespace

int main(int argc, char** argv) {
  const sq::ParsedOptions parsed = sq::parseOptions(std::vector<std::string>(argv + 1, argv + argc));
  if (!parsed.error.empty()) {
    std::cerr << "shimmerquestling: " << parsed.error << " (try --help)\n";
    return 2;
  }
  try {
    std::unique_ptr<sq::Host> host = makeHost(parsed.options);
    sq::Console console(*host);
    return sq::runProgram(console, [&] { sq::runGame(console); });
  } catch (const sq::HostStop& stop) {
    std::cerr << "shimmerquestling: " << stop.reason << "\n";
    return 1;
  }
}
