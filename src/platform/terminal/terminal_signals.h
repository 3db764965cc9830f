// Signals while the terminal is in the game's modes. A request to stop
// (SIGTERM, SIGHUP, SIGINT) is noted for the game thread, which ends the
// program in order; a second one, or a crash (SIGSEGV, SIGABRT, SIGBUS,
// SIGFPE, SIGILL), puts the terminal back from the handler itself with
// async-signal-safe calls only, then lets the signal take its course.
#pragma once
#include <string>
#include <termios.h>

namespace sq::terminal_signals {

// Installs the handlers. `wakeFd` is written to wake a waiting poll; `ttyFd`
// is the terminal and `saved` its modes from before the game set its own.
void install(int wakeFd, int ttyFd, const termios& saved);
// The bytes the emergency restore writes before the modes (leave the
// alternate screen, show the cursor, plain colours); set once known.
void setRestoreBytes(const std::string& bytes);
// Puts the handlers that were there before back.
void uninstall();

// The stop signal received since the last call, 0 for none.
int takeStopRequest();
// True once after the terminal was resized.
bool takeResize();

}  // namespace sq::terminal_signals
