// The signals that ask the program to stop (SIGTERM, SIGHUP, SIGINT), taken
// the same way by every host that shows the game. The first is noted for the
// game thread, which ends the program in order as for a quit; once the host
// has cleaned up (the terminal given back, the window closed, the sound
// stopped), endAsSignalled makes the process die of that signal, so that the
// caller sees it (a shell: 143, 129, 130). A second one before that ends the
// process at once. A signal ignored by whoever started the game (nohup, say)
// stays ignored.
#pragma once

namespace sq::stop_signals {

// Installs the handlers. `wakeFd` (or -1) is written to wake a waiting
// poll; `beforeDying` (or null) runs in the handler before a second signal
// ends the process, and may use async-signal-safe calls only.
void install(int wakeFd, void (*beforeDying)());
// Puts the handlers that were there before back. What was noted is kept.
void uninstall();

// The stop signal received since the last call, 0 for none.
int takeRequest();
// The first stop signal received since the program started, 0 for none.
int endingSignal();
// When a stop signal asked the program to end, ends the process by that
// signal's default action; returns otherwise. Called once the host is gone.
void endAsSignalled();

}  // namespace sq::stop_signals
