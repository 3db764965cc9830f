#include "platform/hosts/terminal/terminal_signals.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <unistd.h>

#include "platform/hosts/stop_signals.h"

namespace sq::terminal_signals {
namespace {

// Signals that end the program at once by their default action: crashes,
// and SIGQUIT, which asks for exactly that (and a core dump).
constexpr int AT_ONCE_SIGNALS[] = {SIGSEGV, SIGABRT, SIGBUS, SIGFPE, SIGILL, SIGQUIT};

volatile sig_atomic_t resized = 0;
volatile sig_atomic_t continued = 0;
int wakeWrite = -1;
int tty = -1;
termios savedModes{};
// Filled before the handlers can need it and never resized afterwards.
char restore[512];
volatile sig_atomic_t restoreLength = 0;

struct sigaction previous[NSIG];

void wake() {
  if (wakeWrite >= 0) {
    const char b = 1;
    [[maybe_unused]] const ssize_t n = write(wakeWrite, &b, 1);
  }
}

void restoreTerminal() {
  if (tty < 0) return;
  // Output the terminal has not read yet is thrown away: a terminal that
  // stopped reading would otherwise keep these bytes, and the process, waiting.
  tcflush(tty, TCOFLUSH);
  std::size_t done = 0;
  const auto length = static_cast<std::size_t>(restoreLength);
  while (done < length) {
    const ssize_t n = write(tty, restore + done, length - done);
    if (n <= 0) break;
    done += static_cast<std::size_t>(n);
  }
  tcsetattr(tty, TCSANOW, &savedModes);
}

// Puts the terminal back and dies of the signal itself, so that the exit
// status and any core dump tell the truth.
void restoreAndDie(int sig) {
  restoreTerminal();
  signal(sig, SIG_DFL);
  raise(sig);
}

void onResize(int) {
  const int saved = errno;
  resized = 1;
  wake();
  errno = saved;
}

void onContinue(int) {
  const int saved = errno;
  continued = 1;
  wake();
  errno = saved;
}

void set(int sig, void (*handler)(int), int flags) {
  struct sigaction sa {};
  sa.sa_handler = handler;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = flags;
  sigaction(sig, &sa, &previous[sig]);
}

}  // namespace

void install(int wakeFd, int ttyFd, const termios& saved) {
  wakeWrite = wakeFd;
  tty = ttyFd;
  savedModes = saved;
  // A second stop signal leaves at once, cleanly for the terminal.
  stop_signals::install(wakeFd, restoreTerminal);
  for (const int sig : AT_ONCE_SIGNALS) set(sig, restoreAndDie, SA_NODEFER | SA_RESETHAND);
  set(SIGWINCH, onResize, SA_RESTART);
  set(SIGCONT, onContinue, SA_RESTART);
}

void setRestoreBytes(const std::string& bytes) {
  const std::size_t n = std::min(bytes.size(), sizeof restore);
  restoreLength = 0;
  std::memcpy(restore, bytes.data(), n);
  restoreLength = static_cast<sig_atomic_t>(n);
}

void uninstall() {
  stop_signals::uninstall();
  for (const int sig : AT_ONCE_SIGNALS) sigaction(sig, &previous[sig], nullptr);
  sigaction(SIGWINCH, &previous[SIGWINCH], nullptr);
  sigaction(SIGCONT, &previous[SIGCONT], nullptr);
  tty = -1;
  wakeWrite = -1;
}

bool takeResize() {
  const bool r = resized != 0;
  resized = 0;
  return r;
}

bool takeContinued() {
  const bool c = continued != 0;
  continued = 0;
  return c;
}

}  // namespace sq::terminal_signals
