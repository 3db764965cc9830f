// Prints the board of a date as the game draws it on the headless host (past
// the title, "P", the person at its start), one line of UTF-8 a row, trailing
// blanks cut: what a terminal showing that board must hold.
// Usage: daily_board_text YYYY-MM-DD
#include <iostream>

#include "app/program_flow.h"
#include "platform/console/calendar.h"
#include "platform/console/cp437.h"
#include "platform/console/failure.h"
#include "platform/files/posix_file_store.h"
#include "platform/hosts/headless/headless_host.h"

int main(int argc, char** argv) {
  const std::optional<sq::CivilDate> date = argc == 2 ? sq::parseIsoDate(argv[1]) : std::nullopt;
  if (!date) {
    std::cerr << "usage: daily_board_text YYYY-MM-DD\n";
    return 2;
  }
  sq::HeadlessHost host;
  host.typeAt(3, "xP");
  host.setIdleLimit(1);
  sq::Console console(host);
  sq::PosixFileStore unused;  // never reached: the run stops on the board
  sq::BoardChoice board;
  board.dailyDate = date;
  try {
    sq::runGame(console, unused, board);
  } catch (const sq::HostStop&) {
  }
  const sq::Screen& s = console.screen();
  for (int r = 1; r <= s.rows(); ++r) {
    std::string line;
    for (int c = 1; c <= sq::Screen::COLUMNS; ++c) sq::appendUtf8(line, sq::cp437ToUnicode(s.graphicsCell(r, c).code));
    line.erase(line.find_last_not_of(' ') + 1);
    std::cout << line << "\n";
  }
  return 0;
}
