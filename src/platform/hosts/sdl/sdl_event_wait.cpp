#include "platform/hosts/sdl/sdl_event_wait.h"

#include <SDL.h>
#include <SDL_syswm.h>
#include <fcntl.h>
#include <poll.h>
#include <cmath>
#include <algorithm>
#include <unistd.h>


namespace sq {

namespace {
// SDL is pumped at least this often (seconds) even when nothing has arrived
// on the display connection, for its own housekeeping.
constexpr double HOUSEKEEPING = 0.25;
// A pump this soon after a wait that found nothing need not look again: the
// next wait sees anything that arrives meanwhile at once.
constexpr double JUST_LOOKED = 0.0002;
}  // namespace

SdlEventWait::~SdlEventWait() {
  for (int fd : pipe_)
    if (fd >= 0) close(fd);
}

void SdlEventWait::open(SDL_Window* window, Uint32 wakeEvent) {
  wakeEvent_ = wakeEvent;
#if defined(SDL_VIDEO_DRIVER_X11)
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (SDL_GetWindowWMInfo(window, &info) && info.subsystem == SDL_SYSWM_X11 &&
      pipe2(pipe_, O_NONBLOCK | O_CLOEXEC) == 0)
    display_ = ConnectionNumber(info.info.x11.display);
#else
  (void)window;
#endif
}

void SdlEventWait::wake() {
  if (display_ >= 0) {
    const char byte = 1;
    // A full pipe already holds a wake-up.
    [[maybe_unused]] const ssize_t n = write(pipe_[1], &byte, 1);
  } else {
    SDL_Event e{};
    e.type = wakeEvent_;
    SDL_PushEvent(&e);
  }
}

void SdlEventWait::drainWakes() {
  char bytes[64];
  while (read(pipe_[0], bytes, sizeof bytes) > 0) {
  }
}

void SdlEventWait::pump(double now) {
  if (display_ >= 0 && !pumpDue_ && now - lastPump_ < HOUSEKEEPING) {
    if (now - quietAt_ < JUST_LOOKED) return;
    pollfd fd{display_, POLLIN, 0};
    if (poll(&fd, 1, 0) <= 0) return;
  }
  SDL_PumpEvents();
  pumpDue_ = false;
  lastPump_ = now;
}

bool SdlEventWait::wait(int ms, double now, SDL_Event& event, bool& got) {
  got = false;
  if (display_ < 0) {
    got = SDL_WaitEventTimeout(&event, ms) == 1;
    return got && event.type == wakeEvent_;
  }
  // Whatever pumping left in SDL's queue is handled before any wait.
  if (pumpDue_ || SDL_PeepEvents(&event, 1, SDL_PEEKEVENT, SDL_FIRSTEVENT, SDL_LASTEVENT) > 0) {
    pump(now);
    return false;
  }
  pollfd fds[2] = {{display_, POLLIN, 0}, {pipe_[0], POLLIN, 0}};
  // How long until housekeeping is due: a duration, not a far-off deadline.
  const double left = std::max(0.0, HOUSEKEEPING - (now - lastPump_));
  const int housekeeping = static_cast<int>(std::ceil(left * 1000));
  const bool forHousekeeping = ms < 0 || housekeeping < ms;
  const int timeout = forHousekeeping ? housekeeping : ms;
  const int ready = poll(fds, 2, timeout);
  const bool woken = fds[1].revents & POLLIN;
  if (woken) drainWakes();
  if (ready != 0 || forHousekeeping) {
    SDL_PumpEvents();
    pumpDue_ = false;
    lastPump_ = now + timeout / 1000.0;
  } else {
    // The poll ran its time out: it ended about now.
    quietAt_ = now + timeout / 1000.0;
  }
  return woken;
}

}  // namespace sq
