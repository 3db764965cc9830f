#include "platform/hosts/terminal/terminal_render.h"

#include <algorithm>

#include "platform/console/cp437.h"
#include "platform/present/palette.h"

namespace sq {

namespace {

// Every sequence below is ECMA-48 (ANSI X3.64), which every terminal with a
// terminfo entry worth running on understands.
constexpr std::string_view CSI = "\x1b[";           // Control Sequence Introducer
constexpr std::string_view ATTRIBUTES_OFF = TERMINAL_ATTRIBUTES_OFF;  // SGR 0: normal, default colours
constexpr std::string_view CLEAR = "\x1b[H\x1b[2J";     // CUP home, then ED 2: erase the whole display

void appendNumber(std::string& out, int n) { out += std::to_string(n); }

// CUP: the cursor to a row and column, both counted from 1.
void moveTo(std::string& out, int row, int column) {
  out += CSI;
  appendNumber(out, row);
  out += ';';
  appendNumber(out, column);
  out += 'H';
}

// The SGR (Select Graphic Rendition) sequence for a cell's colours, from
// SGR 0 so that nothing of the previous cell's lingers.
std::string attributes(const TerminalCell& cell, TerminalColours colours) {
  std::string sgr(CSI);
  sgr += '0';
  if (cell.blink) sgr += ";5";  // SGR 5: slow blink
  const auto ansi = [](int vga) { return static_cast<int>(ANSI_OF_VGA[static_cast<std::size_t>(vga)]); };
  const auto rgb = [&sgr](int base, std::uint8_t vga) {
    // SGR 38;2;r;g;b (foreground) or 48;2;r;g;b (background): direct colour.
    const Rgb c = VGA_PALETTE[vga];
    sgr += ';' + std::to_string(base) + ";2;" + std::to_string(c.r) + ';' + std::to_string(c.g) + ';' +
           std::to_string(c.b);
  };
  switch (colours) {
    case TerminalColours::direct:
      rgb(38, cell.fg);
      rgb(48, cell.bg);
      break;
    case TerminalColours::palette:
    case TerminalColours::sixteen: {
      // SGR 30-37 and 90-97: the dark and the bright ANSI foregrounds; 40-47 the backgrounds.
      const int fg = ansi(cell.fg);
      sgr += ';' + std::to_string(fg < 8 ? 30 + fg : 90 + fg - 8) + ';' + std::to_string(40 + ansi(cell.bg));
      break;
    }
    case TerminalColours::eight:
      // VGA 8 to 15 are 0 to 7 made bright: SGR 1 (bold) brightens them here.
      if (cell.fg >= 8) sgr += ";1";
      sgr += ';' + std::to_string(30 + ansi(cell.fg % 8)) + ';' + std::to_string(40 + ansi(cell.bg));
      break;
    case TerminalColours::none:
      if (cell.fg >= 8) sgr += ";1";  // SGR 1: bold stands for bright
      break;
  }
  sgr += 'm';
  return sgr;
}

const std::string& cursorBytes(TerminalCursor cursor, const TerminalStyle& style) {
  switch (cursor) {
    case TerminalCursor::normal: return style.showCursor;
    case TerminalCursor::insert: return style.showInsertCursor;
    case TerminalCursor::hidden: break;
  }
  return style.hideCursor;
}

}  // namespace

TerminalPicture terminalPicture(const Screen& screen) {
  TerminalPicture p;
  p.rows = screen.rows();
  for (int r = 1; r <= p.rows; ++r)
    for (int c = 1; c <= Screen::COLUMNS; ++c) p.at(r, c) = terminalCell(screen, r, c);
  const InputCursor ic = screen.inputCursor();
  if (ic.visible) {
    p.cursor = ic.insert ? TerminalCursor::insert : TerminalCursor::normal;
    p.cursorRow = ic.row;
    p.cursorColumn = ic.column;
  }
  return p;
}

std::string renderTerminal(const TerminalPicture& before, const TerminalPicture& after, const TerminalStyle& style) {
  std::string out;
  const bool whole = before.rows == 0 || before.rows != after.rows;
  std::string pen;  // the SGR sequence in force; empty: not known
  if (whole) {
    // Attributes off first, so the erase leaves the terminal's own background.
    out += ATTRIBUTES_OFF;
    out += CLEAR;
    pen = ATTRIBUTES_OFF;
  }
  int atRow = 0, atColumn = 0;  // where the terminal's cursor stands; 0: not known
  const auto put = [&](const TerminalCell& cell) {
    std::string sgr = attributes(cell, style.colours);
    if (sgr != pen) {
      out += sgr;
      pen = std::move(sgr);
    }
    // Only printable characters reach the terminal: terminalGlyph never
    // gives a control, and appendGlyph keeps it so whatever the cell holds.
    appendGlyph(out, cell.glyph, style.charset);
  };
  for (int r = 1; r <= after.rows; ++r) {
    for (int c = 1; c <= Screen::COLUMNS; ++c) {
      const TerminalCell& cell = after.at(r, c);
      if (!whole && cell == before.at(r, c)) continue;
      if (r == style.wrapRow && c == Screen::COLUMNS) {
        // Written in place, this cell would scroll a terminal that wraps at
        // once: it goes in at the column before, and the insertion pushes
        // it into place before that column's own cell is written again.
        if (style.insertCharacter.empty()) continue;
        moveTo(out, r, c - 1);
        put(cell);
        moveTo(out, r, c - 1);
        out += style.insertCharacter;
        put(after.at(r, c - 1));
        atRow = r;
        atColumn = c;
        continue;
      }
      if (r != atRow || c != atColumn) moveTo(out, r, c);
      put(cell);
      atRow = r;
      // After the last column the cursor waits to wrap: its place is not known.
      atColumn = c < Screen::COLUMNS ? c + 1 : 0;
    }
  }
  const bool cursorShown = after.cursor != TerminalCursor::hidden;
  const bool cursorMoved = after.cursorRow != before.cursorRow || after.cursorColumn != before.cursorColumn;
  if (cursorShown && (!out.empty() || cursorMoved || before.cursor == TerminalCursor::hidden) &&
      (after.cursorRow != atRow || after.cursorColumn != atColumn))
    moveTo(out, after.cursorRow, after.cursorColumn);
  if (whole || after.cursor != before.cursor) out += cursorBytes(after.cursor, style);
  return out;
}

std::string renderNotice(std::string_view text, int columns, const TerminalStyle& style) {
  std::string out(ATTRIBUTES_OFF);
  out += CLEAR;
  out += style.hideCursor;
  const std::size_t fits = static_cast<std::size_t>(std::max(columns - 1, 1));
  for (const char ch : text.substr(0, fits)) out += ch >= 0x20 && ch < 0x7F ? ch : '?';
  return out;
}

}  // namespace sq
