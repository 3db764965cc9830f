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
  XIOErrorHandler previousLost = nullptr;
  bool gone = false;
  bool lost = false;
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

// The connection to the display is lost (the server ended, or another client
// had the connection cut): the window is gone with it. Xlib's defaults would
// say so and end the process; returning instead leaves the connection marked
// dead, every later request on it doing nothing, so that the program ends as
// from a quit.
int takeLostConnection(Display* display) {
  if (display == watch.display) return 0;
  return watch.previousLost ? watch.previousLost(display) : 0;
}
void endNothing(Display*, void*) { watch.gone = watch.lost = true; }

}  // namespace

void SdlWindowGone::open(SDL_Window* window) {
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (!SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11) return;
  watch = {info.info.x11.display, info.info.x11.window, XSetErrorHandler(takeError),
           XSetIOErrorHandler(takeLostConnection)};
  XSetIOErrorExitHandler(watch.display, endNothing, nullptr);
  SDL_EventState(SDL_SYSWMEVENT, SDL_ENABLE);
}

void SdlWindowGone::close() {
  if (!watch.display) return;
  if (!watch.lost) XSync(watch.display, False);
  XSetErrorHandler(watch.previous);
  XSetIOErrorHandler(watch.previousLost);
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
bool SdlWindowGone::connectionLost() const { return watch.lost; }

#else

void SdlWindowGone::open(SDL_Window*) {}
void SdlWindowGone::close() {}
bool SdlWindowGone::handle(const SDL_Event&) { return false; }
bool SdlWindowGone::gone() const { return false; }
bool SdlWindowGone::connectionLost() const { return false; }

#endif

}  // namespace sq
