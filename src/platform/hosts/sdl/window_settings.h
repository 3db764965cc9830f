// How the window host is asked to show the game; free of SDL, so that the
// program can hand it to the window module without the window's headers.
#pragma once
#include <optional>
#include <string>

namespace sq {

struct WindowSettings {
  int scale = 0;            // whole-number scale; 0 for the largest that fits the desktop
  bool fullscreen = false;  // start in fullscreen (Alt+Enter toggles)
  bool stretch = false;     // stretch the text screen to 4:3 instead of letterboxing it
  bool mute = false;        // no audio device; the queue is timed by the clock
  std::optional<double> screenshotAt;  // seconds after the start to write `screenshotFile`
  std::string screenshotFile;
  std::string screenshotFolder;  // where Print Screen writes its pictures ("" for the current directory)
};

}  // namespace sq
