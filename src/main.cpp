// Start-up: read the options, pick the host that shows the console, run the
// game on it and turn the way it ended into the exit status.
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "app/program_flow.h"
#include "options.h"
#include "platform/console.h"
#include "platform/headless/headless_host.h"
#include "platform/program.h"

namespace {

std::unique_ptr<sq::Host> makeHost(const sq::Options& options) {
  // The window and terminal hosts join here; until then the headless host
  // runs the program with nothing shown.
  (void)options;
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
  try {
    sq::Console console(*host);
    return sq::runProgram(console, [&] { sq::runGame(console); });
  } catch (const sq::HostStop& stop) {
    std::cerr << "shimmerquestling: " << stop.reason << "\n";
    return 1;
  }
}
