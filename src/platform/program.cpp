/*
 * Reports a failure inside an inner try, so a ProgramEnd thrown by that report still gives the
 * status.
 */
#include "platform/program.h"

namespace sq {

int runProgram(Console& console, const std::function<void()>& body) {
  try {
    try {
      body();
      console.endProgram();
    } catch (const Failure& failure) {
      console.reportFatalFailure(failure);
    }
  } catch (const ProgramEnd& end) {
    return end.exitCode;
  }
}

}  // namespace sq
