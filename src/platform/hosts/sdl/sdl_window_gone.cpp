#include "platform/hosts/sdl/sdl_window_gone.h"

#include <SDL_syswm.h>

namespace sq {

#if defined(SDL_VIDEO_DRIVER_X11)
namespace {

// Xlib has one error handler for the whole process, so the watch's state
// is the process's too: there is one window.
struct Watch {
  Display* display = nullptr;
  Window window = 0;
  XErrorHandler previous = nullptr;
  bool gone = false;
};
Watch watch;

// An error about the watched window means it was destroyed under us (the
// program never names a window it has not made): it is noted and dropped,
// as is every later error on its display, which can only come from SDL
// still tidying up after it. Any other error goes to the handler before.
int takeError(Display* display, XErrorEvent* error) {
  if (display == watch.display && (watch.gone || error->resourceid == watch.window)) {
    watch.gone = true;
    return 0;
  }
  return watch.previous ? watch.previous(display, error) : 0;
}

}  // namespace

void SdlWindowGone::open(SDL_Window* window) {
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (!SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11) return;
  watch = {info.info.x11.display, info.info.x11.window, XSetErrorHandler(takeError), false};
  SDL_EventState(SDL_SYSWMEVENT, SDL_ENABLE);
}

void SdlWindowGone::close() {
  if (!watch.display) return;
  XSync(watch.display, False);
  XSetErrorHandler(watch.previous);
  watch = {};
}

bool SdlWindowGone::handle(const SDL_Event& event) {
  if (event.type != SDL_SYSWMEVENT || !watch.display || event.syswm.msg->subsystem != SDL_SYSWM_X11) return false;
  const XEvent& x = event.syswm.msg->msg.x11.event;
  if (x.type != DestroyNotify || x.xdestroywindow.window != watch.window) return false;
  watch.gone = true;
  return true;
}

bool SdlWindowGone::gone() const { return watch.gone; }

#else

void SdlWindowGone::open(SDL_Window*) {}
void SdlWindowGone::close() {}
bool SdlWindowGone::handle(const SDL_Event&) { return false; }
bool SdlWindowGone::gone() const { return false; }

#endif

}  // namespace sq
