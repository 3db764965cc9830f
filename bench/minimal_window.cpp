// The least a window costs on this machine: SDL's video started, a window of
// the game's size at scale 2 made, its surface filled and shown once (the
// window's own surface, as the game draws it, not one behind a renderer), then
// waiting for events until closed. bench/window_start.sh times it beside the
// game, on the same X server, from the same launcher: the time from the
// process's start to its first picture (written to the file named by its
// first argument, in Unix nanoseconds, when the first picture was shown),
// and its peak resident memory while it waits.
#include <SDL.h>

#include <chrono>
#include <cstdio>

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: minimal_window FILE\n");
    return 2;
  }
  SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
  if (SDL_Init(SDL_INIT_VIDEO) != 0) {
    std::fprintf(stderr, "minimal_window: %s\n", SDL_GetError());
    return 1;
  }
  SDL_Window* window = SDL_CreateWindow("Shimmerquestling", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, 1280,
                                        960, SDL_WINDOW_RESIZABLE);
  SDL_Surface* surface = window ? SDL_GetWindowSurface(window) : nullptr;
  if (!surface) {
    std::fprintf(stderr, "minimal_window: %s\n", SDL_GetError());
    return 1;
  }
  SDL_FillRect(surface, nullptr, SDL_MapRGB(surface->format, 0, 0, 170));
  SDL_UpdateWindowSurface(window);
  const auto shown = std::chrono::duration_cast<std::chrono::nanoseconds>(
                         std::chrono::system_clock::now().time_since_epoch())
                         .count();
  if (std::FILE* out = std::fopen(argv[1], "w")) {
    std::fprintf(out, "first_present_unix_ns %lld\n", static_cast<long long>(shown));
    std::fclose(out);
  }
  SDL_Event event;
  while (SDL_WaitEvent(&event) && event.type != SDL_QUIT) {
  }
  SDL_DestroyWindow(window);
  SDL_Quit();
  return 0;
}
