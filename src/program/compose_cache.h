// Xlib reads the keyboard's compose table (dead keys, the Compose key) from
// its text file each time a program opens a window, unless a cache folder of
// the user's holds it parsed: in a UTF-8 locale the parse is 8 to 14 ms of
// the window's start, the cache's read well under one. The game keeps that
// cache in its own cache folder.
#pragma once
#include <string>

namespace sq {

// Names the folder to Xlib (XCOMPOSECACHE) before the window opens and
// returns it; "" when the player named one already, when the process runs
// as root (Xlib keeps no cache for root) or when there is no cache home.
std::string nameComposeCache();

// Makes the folder (private to the player) once a window has opened, so
// that the next start finds it: nothing is made for a display that is not
// there. A folder that cannot be made only costs the parse.
void keepComposeCache(const std::string& folder);

}  // namespace sq
