/*
 * Turns written text into the state of an 80-column text screen or a 640x480 graphics screen.
 * writeText acts on control codes itself and sends other codes through putGlyph to the array that
 * the mode selects. A line that ends at the bottom of the scrolling area goes through endLine to
 * scrollUp, which shifts the rows and has blankRow empty the last one. For graphics, each change
 * to the pixels also updates the cell records, the colour counts per row and the colour versions,
 * because pixelsOfColour and cellShowsColour answer from those records instead of scanning pixels.
 */
#include "platform/console/screen.h"

#include <algorithm>
#include <cstring>

#include "platform/console/control_codes.h"
#include "platform/console/font.h"

namespace sq {

// The pixels start as colour 0 but the count arrays start as zeros, so one count is needed to give
// colour 0 its 10240 pixels in each row.
Screen::Screen() { countPixels(); }

void Screen::setMode(ScreenMode mode) {
  if (mode == mode_) return;
  mode_ = mode;
  // Mode and colours are set before clear(), which picks the arrays by mode_ and fills text cells
  // with the colours in force.
  fg_ = mode == TEXT_80x25 ? TEXT_FOREGROUND : GRAPHICS_FOREGROUND;
  bg_ = 0;
  clear();
}

void Screen::clear() {
  if (mode_ == TEXT_80x25) {
    text_.fill(TextCell{' ', static_cast<std::uint8_t>(fg_), static_cast<std::uint8_t>(bg_)});
  } else {
    cells_.fill(GraphicsCell{});
    pixels_.fill(0);
    countPixels();
    for (std::uint64_t& v : colourVersions_) ++v;
  }
  row_ = column_ = 1;
  ++version_;
}

void Screen::setCursor(int row, int column) {
  // Stored unchecked: the row has to lie on the screen, since putGlyph indexes with it, while a
  // column above 80 makes the next glyph end the line first.
  row_ = row;
  column_ = column;
}

void Screen::setInputCursor(InputCursor c) {
  if (c.visible != input_.visible || c.row != input_.row || c.column != input_.column || c.insert != input_.insert)
    ++version_;
  input_ = c;
}

int Screen::writeText(std::string_view text, LineEnd lineEnd) {
  int bells = 0;
  // Text too long for the rest of the row starts on a new one: at column 75 six places are left,
  // so seven characters move down. The length includes control codes.
  if (static_cast<int>(text.size()) > COLUMNS + 1 - column_ && column_ != 1) endLine();
  for (const char ch : text) {
    const auto code = static_cast<std::uint8_t>(ch);
    switch (code) {
      case control::BELL:
        ++bells;
        break;
      case control::TAB:  // blanks to the next tab stop (columns 9, 17, ...)
        if (column_ > COLUMNS) endLine();
        // At least one blank is written even on a tab stop, so a tab at column 9 runs on to column
        // 17.
        do putGlyph(' ');
        while ((column_ - 1) % control::TAB_WIDTH != 0 && column_ <= COLUMNS);
        break;
      case control::LINE_FEED:
      case control::RETURN:
        endLine();
        break;
      case control::HOME:
        row_ = column_ = 1;
        break;
      case control::CLEAR:
        clear();
        break;
      case control::CURSOR_RIGHT:  // on to the next row from the last column
        if (column_ < COLUMNS) ++column_;
        else endLine();
        break;
      case control::CURSOR_LEFT:  // back to the previous row from the first column
        if (column_ > 1) {
          column_ = std::min(column_ - 1, COLUMNS);
        } else if (row_ > 1) {
          --row_;
          column_ = COLUMNS;
        }
        break;
      case control::CURSOR_UP:
        if (row_ > 1) --row_;
        // A pending line end is dropped here: column 81 becomes 80, and the next glyph overwrites
        // the last column.
        column_ = std::min(column_, COLUMNS);
        break;
      case control::CURSOR_DOWN:
        if (row_ < scrollBottom()) ++row_;
        column_ = std::min(column_, COLUMNS);
        break;
      default:
        putGlyph(code);
    }
  }
  if (lineEnd == END_LINE) endLine();
  return bells;
}

void Screen::putGlyph(std::uint8_t code) {
  // The wrap waits for the next glyph, so filling column 80 of the bottom row does not scroll by
  // itself.
  if (column_ > COLUMNS) endLine();
  if (mode_ == TEXT_80x25) {
    TextCell& cell = text_[(row_ - 1) * COLUMNS + column_ - 1];
    const TextCell next{code, static_cast<std::uint8_t>(fg_), static_cast<std::uint8_t>(bg_)};
    if (!(cell == next)) {
      cell = next;
      ++version_;
    }
  } else {
    paintGraphicsCell(row_, column_, code, static_cast<std::uint8_t>(fg_));
  }
  ++column_;
}

void Screen::paintGraphicsCell(int row, int column, std::uint8_t code, std::uint8_t fg) {
  // The pixels change only through the cells (painting, clearing, scrolling
  // move both together), so a cell that holds this glyph in this colour
  // shows it already: the play loop redraws the person so on every pass.
  GraphicsCell& cell = cells_[(row - 1) * COLUMNS + column - 1];
  if (cell == GraphicsCell{code, fg}) return;
  const int x0 = (column - 1) * CELL_WIDTH;
  const int y0 = (row - 1) * CELL_HEIGHT;
  std::array<int, 16>& counts = rowPixels_[row - 1];
  bool changed = false;
  for (int y = 0; y < CELL_HEIGHT; ++y) {
    std::uint8_t* line = &pixels_[(y0 + y) * WIDTH + x0];
    const std::uint8_t bits = FONT[code][y];
    for (int x = 0; x < CELL_WIDTH; ++x) {
      const std::uint8_t colour = (bits >> (7 - x)) & 1 ? fg : 0;
      if (line[x] == colour) continue;
      // Old and new colour both index 16-entry arrays, so fg must be 0-15. The old colour is
      // counted out before the pixel is overwritten, which keeps each row's total at 10240.
      --counts[line[x]];
      ++counts[colour];
      ++colourVersions_[line[x]];
      ++colourVersions_[colour];
      line[x] = colour;
      changed = true;
    }
  }
  // Recorded even if no pixel changed, because cellShowsColour relies on the current code and
  // colour.
  cell = GraphicsCell{code, fg};
  if (changed) ++version_;
}

void Screen::endLine() {
  column_ = 1;
  // On the text screen, rows 24 and 25 both scroll rows 1-24 and leave the cursor on row 24.
  if (row_ >= scrollBottom()) {
    scrollUp();
    row_ = scrollBottom();
  } else {
    ++row_;
  }
}

void Screen::scrollUp() {
  const int bottom = scrollBottom();
  if (mode_ == TEXT_80x25) {
    std::copy(text_.begin() + COLUMNS, text_.begin() + bottom * COLUMNS, text_.begin());
  } else {
    std::copy(cells_.begin() + COLUMNS, cells_.begin() + bottom * COLUMNS, cells_.begin());
    // Source and destination overlap, hence memmove; the row below the scrolling area is not
    // touched.
    std::memmove(pixels_.data(), pixels_.data() + CELL_HEIGHT * WIDTH,
                 static_cast<std::size_t>((bottom - 1) * CELL_HEIGHT * WIDTH));
  }
  blankRow(bottom);
  if (mode_ == GRAPHICS_640x480) {
    // The counts move up with their rows, and the blank row is all colour 0:
    // a scroll costs the same whatever the screen holds.
    std::copy(rowPixels_.begin() + 1, rowPixels_.begin() + bottom, rowPixels_.begin());
    rowPixels_[bottom - 1].fill(0);
    rowPixels_[bottom - 1][0] = CELL_HEIGHT * WIDTH;
    for (std::uint64_t& v : colourVersions_) ++v;
  }
  ++version_;
  ++scrolls_;
}

void Screen::blankRow(int row) {
  if (mode_ == TEXT_80x25) {
    std::fill_n(text_.begin() + (row - 1) * COLUMNS, COLUMNS,
                TextCell{' ', static_cast<std::uint8_t>(fg_), static_cast<std::uint8_t>(bg_)});
  } else {
    std::fill_n(cells_.begin() + (row - 1) * COLUMNS, COLUMNS, GraphicsCell{});
    std::fill_n(pixels_.begin() + (row - 1) * CELL_HEIGHT * WIDTH, CELL_HEIGHT * WIDTH, 0);
  }
}

int Screen::pixelsOfColour(int colour, int firstRow, int lastRow) const {
  int count = 0;
  // Rows outside 1-30 are cut off, and a reversed range gives 0.
  for (int row = std::max(firstRow, 1); row <= std::min(lastRow, GRAPHICS_ROWS); ++row) count += rowPixels_[row - 1][colour];
  return count;
}

bool Screen::cellShowsColour(int row, int column, int colour) const {
  // Which glyphs have a lit pixel, and which an unlit one.
  static const auto shades = [] {
    // Built once, on the first call: index 0 tells whether a glyph has an unlit pixel, index 1 a
    // lit one.
    std::array<std::array<bool, 2>, 256> t{};
    for (int code = 0; code < 256; ++code)
      for (int y = 0; y < CELL_HEIGHT; ++y) {
        t[code][0] = t[code][0] || FONT[code][y] != 0xFF;
        t[code][1] = t[code][1] || FONT[code][y] != 0;
      }
    return t;
  }();
  const GraphicsCell& cell = graphicsCell(row, column);
  return (colour == cell.fg && shades[cell.code][1]) || (colour == 0 && shades[cell.code][0]);
}

// Counts every row's pixels afresh.
void Screen::countPixels() {
  for (int row = 0; row < GRAPHICS_ROWS; ++row) {
    std::array<int, 16>& counts = rowPixels_[row];
    counts.fill(0);
    const std::uint8_t* band = &pixels_[row * CELL_HEIGHT * WIDTH];
    for (int i = 0; i < CELL_HEIGHT * WIDTH; ++i) ++counts[band[i]];
  }
}

}  // namespace sq
