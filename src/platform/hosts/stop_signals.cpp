/*
 * The handler only notes a stop signal in flags, and ordinary code acts on them later. takeRequest
 * hands out the latest signal once, while `ending` keeps the first for endAsSignalled. install
 * stores the wake descriptor and last words before it sets a handler that uses them; uninstall
 * clears them after the old handlers are back.
 */
#include "platform/hosts/stop_signals.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <unistd.h>

namespace sq::stop_signals {
namespace {

constexpr int STOP_SIGNALS[] = {SIGTERM, SIGHUP, SIGINT};

volatile sig_atomic_t request = 0;
volatile sig_atomic_t received = 0;
// The first stop signal: the process ends by it once the host is gone.
volatile sig_atomic_t ending = 0;
volatile sig_atomic_t wakeWrite = -1;
void (*volatile lastWords)() = nullptr;
struct sigaction previous[NSIG];
bool installed[NSIG] = {};

void onStop(int sig) {
  const int saved = errno;
  received = received + 1;
  // The first request was not answered yet: leave now.
  if (received >= 2) {
    if (lastWords != nullptr) lastWords();
    // The signal is blocked while its own handler runs, so the raised one takes effect, by the
    // default action, when the handler returns.
    signal(sig, SIG_DFL);
    raise(sig);
  }
  if (ending == 0) ending = sig;
  request = sig;
  if (wakeWrite >= 0) {
    const char b = 1;
    [[maybe_unused]] const ssize_t n = write(wakeWrite, &b, 1);
  }
  // The write may have changed errno, which the interrupted code could be about to read.
  errno = saved;
}

}  // namespace

void install(int wakeFd, void (*beforeDying)()) {
  wakeWrite = wakeFd;
  lastWords = beforeDying;
  for (const int sig : STOP_SIGNALS) {
    sigaction(sig, nullptr, &previous[sig]);
    installed[sig] = previous[sig].sa_handler != SIG_IGN;
    if (!installed[sig]) continue;
    struct sigaction sa {};
    sa.sa_handler = onStop;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    sigaction(sig, &sa, nullptr);
  }
}

void uninstall() {
  for (const int sig : STOP_SIGNALS) {
    if (installed[sig]) sigaction(sig, &previous[sig], nullptr);
    installed[sig] = false;
  }
  wakeWrite = -1;
  lastWords = nullptr;
}

int takeRequest() {
  const int sig = request;
  request = 0;
  return sig;
}

int endingSignal() { return ending; }

void endAsSignalled() {
  const int sig = ending;
  if (sig == 0) return;
  // Death by a signal skips the flushing that a normal exit does.
  std::fflush(nullptr);
  signal(sig, SIG_DFL);
  sigset_t only{};
  sigemptyset(&only);
  sigaddset(&only, sig);
  // Were the signal blocked in this thread, raise would leave it pending and return.
  sigprocmask(SIG_UNBLOCK, &only, nullptr);
  raise(sig);
}

}  // namespace sq::stop_signals
