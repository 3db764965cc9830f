// The screen in force as lines of text, for tests that read like screenshots.
#pragma once
#include <string>
#include <vector>

#include "platform/console/screen.h"

namespace sq {

// One row of the screen in force (text cells, or the graphics screen's
// 80x30 cells as last written), in UTF-8 with trailing blanks removed.
std::string screenRow(const Screen& screen, int row);

// Every row of the screen in force, as screenRow gives them.
std::vector<std::string> screenLines(const Screen& screen);

// The foreground colour of each cell of a row, one hex digit per cell
// (text screen: 0-9, a-v for 0-31), trailing blank cells left out.
std::string colourRow(const Screen& screen, int row);

}  // namespace sq
