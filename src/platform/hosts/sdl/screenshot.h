// Screenshots: the screen in force as a PNG, one image pixel per screen pixel.
#pragma once
#include <string>

namespace sq {

class Screen;

// Writes the screen in force (graphics 640x480, text 640x400) to `path` as an
// RGB PNG. Blinking text is shown in its visible phase; the line-input cursor
// is not part of the picture. Never replaces an existing file. Returns the
// empty text on success, otherwise why it failed.
std::string writeScreenshot(const Screen& screen, const std::string& path);

// Writes a screenshot into `directory` under a new name
// (shimmerquestling-YYYYMMDD-HHMMSS[-N].png) that no earlier file has.
// Returns the path written, or the empty text with `error` set.
std::string writeNumberedScreenshot(const Screen& screen, const std::string& directory, std::string& error);

}  // namespace sq
