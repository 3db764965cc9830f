// Signals while the terminal is in the game's modes. A request to stop
// (SIGTERM, SIGHUP, SIGINT) is taken as every host takes it (stop_signals.h);
// a second one, a crash (SIGSEGV, SIGABRT, SIGBUS, SIGFPE, SIGILL) or
// SIGQUIT puts the terminal back from the handler itself with
// async-signal-safe calls only, then lets the signal take its course.
// SIGCONT is noted so that the host can take the terminal back after a stop
// it could not see (SIGSTOP).
#pragma once
#include <string>
#include <termios.h>

namespace sq::terminal_signals {

// Installs the handlers, the stop signals' included. `wakeFd` is written to wake a waiting poll; `ttyFd`
// is the terminal and `saved` its modes from before the game set its own.
void install(int wakeFd, int ttyFd, const termios& saved);
// The bytes the emergency restore writes before the modes (leave the
// alternate screen, show the cursor, plain colours); set once known.
void setRestoreBytes(const std::string& bytes);
// Puts the handlers that were there before back.
void uninstall();

// True once after the terminal was resized.
bool takeResize();
// True once after the program was continued from a stop.
bool takeContinued();

}  // namespace sq::terminal_signals
