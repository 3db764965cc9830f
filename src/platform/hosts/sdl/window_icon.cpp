/*
 * Decodes the compiled-in PNG to RGBA bytes with libpng, wraps them in an SDL surface and hands
 * that to the window; each step that can report failure returns early with its reason.
 */
#include "platform/hosts/sdl/window_icon.h"

#include <SDL.h>
#include <png.h>

#include <vector>

namespace sq {

const char* setWindowIcon(SDL_Window* window) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_memory(&image, WINDOW_ICON_PNG, WINDOW_ICON_PNG_SIZE)) return "the icon is no PNG";
  image.format = PNG_FORMAT_RGBA;
  std::vector<unsigned char> pixels(PNG_IMAGE_SIZE(image));
  if (!png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr)) {
    png_image_free(&image);
    return "the icon cannot be decoded";
  }
  SDL_Surface* surface = SDL_CreateRGBSurfaceWithFormatFrom(
      pixels.data(), static_cast<int>(image.width), static_cast<int>(image.height), 32,
      static_cast<int>(PNG_IMAGE_ROW_STRIDE(image)), SDL_PIXELFORMAT_RGBA32);
  if (!surface) return SDL_GetError();
  // SDL copies the pixels into the window's own property.
  SDL_SetWindowIcon(window, surface);
  // The surface only borrows the memory of `pixels`, so it is freed while that vector still lives.
  SDL_FreeSurface(surface);
  return "";
}

}  // namespace sq
