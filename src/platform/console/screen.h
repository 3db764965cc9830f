// The screen model: what the console shows, as plain data the hosts present
// and the game reads back. The two screens, the cursor, the colours in force,
// and the rules of writing text (wrapping, line ends, scrolling).
#pragma once
#include <array>
#include <cstdint>
#include <string_view>

namespace sq {

enum class ScreenMode { TEXT_80x25, GRAPHICS_640x480 };
inline constexpr ScreenMode TEXT_80x25 = ScreenMode::TEXT_80x25;
inline constexpr ScreenMode GRAPHICS_640x480 = ScreenMode::GRAPHICS_640x480;

// One cell of the text screen. fg 16-31 is the blinking form of fg - 16.
// The colours a screen starts with: light grey (on black) on the text
// screen, white on the graphics screen.
inline constexpr std::uint8_t TEXT_FOREGROUND = 7;
inline constexpr std::uint8_t GRAPHICS_FOREGROUND = 15;

// Whether a write ends the line after its text.
enum class LineEnd : bool { stay = false, end = true };
inline constexpr LineEnd END_LINE = LineEnd::end;

struct TextCell {
  std::uint8_t code = ' ';
  std::uint8_t fg = TEXT_FOREGROUND;
  std::uint8_t bg = 0;
  bool operator==(const TextCell&) const = default;
};

// What was last written into a text cell of the graphics screen. The pixels
// stay the truth; this is for hosts that can only show characters.
struct GraphicsCell {
  std::uint8_t code = ' ';
  std::uint8_t fg = 0;
  bool operator==(const GraphicsCell&) const = default;
};

// Where the line editor's cursor stands while a line is being typed.
struct InputCursor {
  bool visible = false;
  int row = 1, column = 1;
  bool insert = false;
};

class Screen {
 public:
  static constexpr int COLUMNS = 80;
  static constexpr int TEXT_ROWS = 25;
  static constexpr int GRAPHICS_ROWS = 30;
  static constexpr int WIDTH = 640;
  static constexpr int HEIGHT = 480;
  static constexpr int CELL_WIDTH = 8;
  static constexpr int CELL_HEIGHT = 16;

  Screen();

  ScreenMode mode() const { return mode_; }
  int rows() const { return mode_ == TEXT_80x25 ? TEXT_ROWS : GRAPHICS_ROWS; }
  int scrollBottom() const { return rows() - 1; }  // rows 1..scrollBottom() scroll

  // Switches screens: the new one is cleared, the cursor homed, its default
  // colours set (7 on 0 for text, 15 for graphics). The same mode does nothing.
  void setMode(ScreenMode mode);
  // Blanks every cell (text: in the background in force) and homes the cursor.
  void clear();

  int row() const { return row_; }
  int column() const { return column_; }  // 81 while a line end is pending
  void setCursor(int row, int column);
  int foreground() const { return fg_; }
  int background() const { return bg_; }
  void setForeground(int fg) { fg_ = fg; }
  void setBackground(int bg) { bg_ = bg; }

  // Writes text at the cursor by the console's rules (control_codes.h says
  // which codes are controls); returns how many bells it rang, for the
  // caller to sound.
  int writeText(std::string_view text, LineEnd lineEnd = LineEnd::stay);
  // Draws one code as its glyph at the cursor, ending the line first at column 81.
  void putGlyph(std::uint8_t code);
  // Cursor to column 1 of the next row; from the scrolling area's bottom row
  // or the last row, the scrolling area moves up instead.
  void endLine();
  void scrollUp();

  const TextCell& textCell(int row, int column) const { return text_[(row - 1) * COLUMNS + column - 1]; }
  const GraphicsCell& graphicsCell(int row, int column) const {
    return cells_[(row - 1) * COLUMNS + column - 1];
  }
  std::uint8_t pixel(int x, int y) const { return pixels_[y * WIDTH + x]; }
  const std::uint8_t* pixels() const { return pixels_.data(); }

  // Pixels of a colour 0-15 on text rows firstRow to lastRow (1-30) of the
  // graphics screen. The counts are kept row by row as cells are painted, so
  // asking costs a sum over the rows, never a scan of the pixels.
  int pixelsOfColour(int colour, int firstRow, int lastRow) const;
  // Whether any of a graphics cell's 8x16 pixels has the colour: read from
  // the cell's glyph and colour, which alone make its pixels, so it costs
  // the same whatever the cell holds.
  bool cellShowsColour(int row, int column, int colour) const;

  InputCursor inputCursor() const { return input_; }
  void setInputCursor(InputCursor c);

  // Rises whenever anything a host shows has changed.
  std::uint64_t version() const { return version_; }
  // Rises at every scroll of the scrolling area.
  std::uint64_t scrolls() const { return scrolls_; }
  // Rises whenever a graphics pixel of the colour (0-15) appears or goes:
  // while it stays, every pixel of that colour is where it was.
  std::uint64_t colourVersion(int colour) const { return colourVersions_[colour & 15]; }

 private:
  void paintGraphicsCell(int row, int column, std::uint8_t code, std::uint8_t fg);
  void blankRow(int row);
  void countPixels();

  ScreenMode mode_ = TEXT_80x25;
  int row_ = 1, column_ = 1;
  int fg_ = TEXT_FOREGROUND, bg_ = 0;
  std::array<TextCell, COLUMNS * TEXT_ROWS> text_{};
  std::array<GraphicsCell, COLUMNS * GRAPHICS_ROWS> cells_{};
  std::array<std::uint8_t, WIDTH * HEIGHT> pixels_{};
  std::array<std::array<int, 16>, GRAPHICS_ROWS> rowPixels_{};  // [row - 1][colour]
  InputCursor input_;
  std::uint64_t version_ = 1;
  std::uint64_t scrolls_ = 0;
  std::array<std::uint64_t, 16> colourVersions_{};
};

}  // namespace sq
