// The window's icon: the desktop icon's artwork, drawn from the same SVG at
// build time and compiled in as a PNG, so the window and the menu entry look
// the same and nothing is read at run time.
#pragma once
#include <cstddef>

struct SDL_Window;

namespace sq {

extern const unsigned char WINDOW_ICON_PNG[];
extern const std::size_t WINDOW_ICON_PNG_SIZE;

// Gives the window its icon; "" when done, otherwise why not (the window
// then keeps the desktop's default icon).
const char* setWindowIcon(SDL_Window* window);

}  // namespace sq
