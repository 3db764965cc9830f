// Signals while the terminal is in the game's modes. A request to stop
// (SIGTERM, SIGHUP, SIGINT) is noted for the game thread, which ends the
// program in order and, once the terminal is back, dies of that signal so
// that the caller sees it; a second one, a crash (SIGSEGV, SIGABRT, SIGBUS,
// SIGFPE, SIGILL) or SIGQUIT puts the terminal back from the handler itself
// with async-signal-safe calls only, then lets the signal take its course.
// SIGCONT is noted so that the host can take the terminal back after a stop
// it could not see (SIGSTOP).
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
// True once after the program was continued from a stop.
bool takeContinued();
// When a stop signal asked the program to end, ends the process by that
// signal's default action (exit status 128 + its number in a shell); returns
// otherwise. Called once the terminal has been given back.
void endAsSignalled();

}  // namespace sq::terminal_signals
