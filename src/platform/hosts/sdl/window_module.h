// The window host as a module that the program loads only when it wants a
// window, so that a game in a terminal or a headless run does not map the
// window's libraries. The module uses the program's own console code.
#pragma once
#include <string>

#include "platform/console/host.h"
#include "platform/hosts/sdl/window_settings.h"

// The module's one entry point, looked up by this name.
#define SQ_WINDOW_MODULE_ENTRY "shimmerquestling_open_window"

extern "C" {
// Opens the window host with `settings`; null, with `error` set to why,
// when there is no window to open. The caller owns the host it returns.
sq::Host* shimmerquestling_open_window(const sq::WindowSettings* settings, std::string* error);
using ShimmerquestlingOpenWindow = sq::Host* (*)(const sq::WindowSettings*, std::string*);
}
