// Notices the window being destroyed by someone else: another client on the
// X display may destroy any window on it. Without this, the first request SDL
// then makes on the window draws an X error, whose default handler ends the
// whole process with status 1; here the window's end is taken as the player
// leaving, as a closed window is.
#pragma once
#include <SDL.h>

namespace sq {

class SdlWindowGone {
 public:
  // Starts watching the window; on a display other than X11, gone() stays
  // false. Turns on SDL's system events, which carry the destruction.
  void open(SDL_Window* window);
  // Takes the errors still due for requests already made on the window
  // (its own destruction among them), then stops watching. Call after the
  // window is destroyed and before SDL is shut down.
  void close();
  // True when the event says the window was destroyed.
  bool handle(const SDL_Event& event);
  // The window is gone: nothing may be drawn on it any more.
  bool gone() const;
};

}  // namespace sq
