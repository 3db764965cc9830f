// Notices the window being destroyed by someone else: another client on the
// X display may destroy any window on it, or have the program's connection
// cut, and the server may end. Without this, the first request SDL then
// makes draws an X error, or the lost connection an I/O error, whose default
// handlers end the whole process with status 1; here the window's end is
// taken as the player leaving, as a closed window is.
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
  // The connection to the display went with it: SDL must not be asked to
  // tidy up on it (it would wait for replies that never come).
  bool connectionLost() const;
};

}  // namespace sq
