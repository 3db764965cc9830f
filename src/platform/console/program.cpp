/*
 * Runs a program body and turns the exceptions that end it into a RunOutcome. The try blocks are
 * nested because a handler's own throw reaches only an enclosing try, so a ProgramEnd or HostStop
 * raised while reporting a failure is still caught.
 */
#include "platform/console/program.h"

namespace sq {

RunOutcome runProgram(Console& console, const std::function<void()>& body) {
  RunOutcome outcome;
  try {
    try {
      try {
        body();
        console.endProgram();
      } catch (const Failure& failure) {
        console.reportFatalFailure(failure);
      }
    } catch (const ProgramEnd& end) {
      outcome.exitStatus = end.exitCode;
      outcome.gameSeconds = end.gameSeconds;
    }
  } catch (const HostStop& stop) {
    outcome.stopReason = stop.reason.empty() ? "the host stopped the run" : stop.reason;
  }
  return outcome;
}

void finishWithGameTime(Console& console, float gameSeconds, const std::function<void()>& rest) {
  const RunOutcome outcome = runProgram(console, rest);
  if (outcome.stopped()) throw HostStop{outcome.stopReason};
  // The given time replaces whatever game time the rest ended with.
  throw ProgramEnd{outcome.exitStatus, gameSeconds};
}

}  // namespace sq
