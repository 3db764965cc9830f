#include "platform/hosts/sdl/window_icon.h"

#include <SDL.h>

namespace sq {

const char* setWindowIcon(SDL_Window* window) {
  // SDL only reads the pixels: it copies them into the window's own property.
  SDL_Surface* surface = SDL_CreateRGBSurfaceWithFormatFrom(
      const_cast<unsigned char*>(WINDOW_ICON_RGBA), WINDOW_ICON_RGBA_WIDTH, WINDOW_ICON_RGBA_HEIGHT, 32,
      WINDOW_ICON_RGBA_WIDTH * 4, SDL_PIXELFORMAT_RGBA32);
  if (!surface) return SDL_GetError();
  SDL_SetWindowIcon(window, surface);
  SDL_FreeSurface(surface);
  return "";
}

}  // namespace sq
