// Running a program on a console to its end.
#pragma once
#include <functional>

#include "platform/console.h"

namespace sq {

// Runs body, which ends by throwing ProgramEnd, and returns the exit status:
// the program's own, or 1 after the fatal failure report of a failure nobody
// handled. A HostStop passes through to the caller.
int runProgram(Console& console, const std::function<void()>& body);

}  // namespace sq
