// The window's icon: the desktop icon's artwork, drawn from the same SVG at
// build time and compiled in as its RGBA pixels, so the window and the menu
// entry look the same and nothing is read or decoded at run time.
#pragma once

struct SDL_Window;

namespace sq {

extern const unsigned char WINDOW_ICON_RGBA[];
extern const int WINDOW_ICON_RGBA_WIDTH;
extern const int WINDOW_ICON_RGBA_HEIGHT;

// Gives the window its icon; "" when done, otherwise why not (the window
// then keeps the desktop's default icon).
const char* setWindowIcon(SDL_Window* window);

}  // namespace sq
