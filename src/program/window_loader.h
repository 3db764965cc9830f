// Finds and loads the window host's module, so that only a game that wants a
// window maps the window's libraries.
#pragma once
#include <memory>

#include "platform/console/host.h"
#include "platform/hosts/sdl/window_settings.h"

namespace sq {

// Opens the window host from its module: installed in the program's private
// library folder, or beside the program in its build tree. Throws HostStop,
// saying why, when the module cannot be loaded or the window cannot open.
std::unique_ptr<Host> openWindowModule(const WindowSettings& settings);

}  // namespace sq
