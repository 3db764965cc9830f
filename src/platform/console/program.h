// Running a program on a console to its end.
#pragma once
#include <functional>
#include <optional>
#include <string>

#include "platform/console/console.h"

namespace sq {

// How a run of the program ended.
struct RunOutcome {
  int exitStatus = -1;               // the program's own; -1 when the host stopped it
  std::optional<float> gameSeconds;  // the time of the game that finished, if one did
  std::string stopReason;            // why the host stopped the run (HostStop), or ""
  bool stopped() const { return !stopReason.empty(); }
};

// Runs body, which ends by throwing ProgramEnd, and returns how it ended:
// the program's own exit status, 1 after the fatal failure report of a
// failure nobody handled, or the reason a host stopped it.
RunOutcome runProgram(Console& console, const std::function<void()>& body);

// Runs the rest of the program once a game has finished (its result screens
// and the end): however the program ends from there (the end itself, a
// break, a quit or the fatal report of a failure), its end carries the
// game's time.
[[noreturn]] void finishWithGameTime(Console& console, float gameSeconds, const std::function<void()>& rest);

}  // namespace sq
