// The two ways an operation can leave its caller for good.
#pragma once
#include <optional>
#include <string>
#include <utility>

namespace sq {

// A platform operation that cannot do its work raises a Failure named by its
// message ("Illegal function call", "File not found", ...). `where` names the
// operation, for the fatal failure report.
struct Failure {
  std::string message;
  std::string where;
};

inline constexpr const char* ILLEGAL_FUNCTION_CALL = "Illegal function call";

[[noreturn]] inline void fail(std::string message, std::string where) {
  throw Failure{std::move(message), std::move(where)};
}

// Thrown by endProgram (and by the ends that behave like it) once the console
// has been put back; main turns it into the process's exit status. An end
// that comes after a game has finished carries that game's time in whole
// seconds, so that replays can record and check it.
struct ProgramEnd {
  int exitCode;
  std::optional<float> gameSeconds = {};
};

// Thrown by a host that cannot go on: the headless host when its script has
// no more keys for a program that waits for one, or a replay that went apart.
// It is neither a failure of the program nor its end, so nothing catches it
// but main and the test drivers.
struct HostStop {
  std::string reason;
};

}  // namespace sq
