/*
 * Turns the exceptions caught from SdlHost::open into a null result and a message, so they do not
 * cross the C entry point.
 */
#include "platform/hosts/sdl/window_module.h"

#include "platform/console/failure.h"
#include "platform/hosts/sdl/sdl_host.h"

sq::Host* shimmerquestling_open_window(const sq::WindowSettings* settings, std::string* error) {
  try {
    return sq::SdlHost::open(*settings).release();
  } catch (const sq::HostStop& stop) {
    *error = stop.reason;
  } catch (const std::exception& e) {
    *error = e.what();
  }
  return nullptr;
}
