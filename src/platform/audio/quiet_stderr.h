// The audio libraries write their own complaints straight to the standard
// error (a machine without a sound card gets a screenful of configuration
// errors from ALSA while a device is looked for). While one of these lives,
// the standard error goes nowhere; the host then says in one line of its own
// whether the game plays silent.
#pragma once
#include <fcntl.h>
#include <unistd.h>

namespace sq {

class QuietStderr {
 public:
  QuietStderr() : saved_(::dup(STDERR_FILENO)) {
    const int devNull = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (saved_ >= 0 && devNull >= 0) ::dup2(devNull, STDERR_FILENO);
    if (devNull >= 0) ::close(devNull);
  }
  ~QuietStderr() {
    if (saved_ < 0) return;
    ::dup2(saved_, STDERR_FILENO);
    ::close(saved_);
  }
  QuietStderr(const QuietStderr&) = delete;
  QuietStderr& operator=(const QuietStderr&) = delete;

 private:
  int saved_;
};

}  // namespace sq
