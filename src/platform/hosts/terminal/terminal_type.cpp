#include "platform/hosts/terminal/terminal_type.h"

#include <fcntl.h>
#include <unistd.h>

#include <ncurses.h>
#include <term.h>

namespace sq {

TerminalType readTerminalType() {
  TerminalType type;
  // Set up on a descriptor that is no terminal and without the environment,
  // ncurses leaves the entry's own size as it is: on a terminal it would put
  // the size it found there, or 24x80 when it found none.
  const int fd = open("/dev/null", O_WRONLY | O_CLOEXEC);
  if (fd < 0) return {true, true, true};  // nothing can be told: leave it to ncurses
  use_env(FALSE);
  int error = 0;
  if (setupterm(nullptr, fd, &error) == OK) {
    type.known = true;
    const char* cup = tigetstr("cup");
    type.placesCursor = cup != nullptr && cup != reinterpret_cast<const char*>(-1) && *cup != '\0';
    type.givesSize = tigetnum("lines") > 0 && tigetnum("cols") > 0;
    del_curterm(cur_term);
  }
  use_env(TRUE);
  close(fd);
  return type;
}

}  // namespace sq
