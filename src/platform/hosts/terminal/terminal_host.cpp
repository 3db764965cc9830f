#include "platform/hosts/terminal/terminal_host.h"

#include <algorithm>
#include <cerrno>
#include <clocale>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <fcntl.h>
#include <langinfo.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <ncurses.h>

#include "platform/console/clock.h"
#include "platform/console/cp437.h"
#include "platform/console/failure.h"
#include "platform/console/key_buffer.h"
#include "platform/console/screen.h"
#include "platform/audio/sdl_audio.h"
#include "platform/console/sound_queue.h"
#include "platform/hosts/stop_signals.h"
#include "platform/hosts/terminal/terminal_signals.h"
#include "platform/hosts/terminal/terminal_type.h"

namespace sq {
namespace {

constexpr int IN_FD = 0;
constexpr int OUT_FD = 1;
// Presents follow each other at least this far apart, so that a burst of
// screen changes costs one redraw per display refresh.
constexpr double PRESENT_GAP = 1.0 / 60;
constexpr double SHORTEST_IDLE = 0.003;
// Keys held for the key buffer at most; more than this is not typing.
constexpr std::size_t MOST_WAITING = 4096;

// ncurses colour numbers in direct-colour mode are the RGB values themselves.
int directColour(std::uint8_t vga) {
  const Rgb c = VGA_PALETTE[vga];
  return (c.r << 16) | (c.g << 8) | c.b;
}

std::string capability(const char* name) {
  const char* s = tigetstr(name);
  if (s == nullptr || s == reinterpret_cast<const char*>(-1)) return {};
  return s;
}

bool utf8Locale() {
  const char* codeset = nl_langinfo(CODESET);
  return codeset != nullptr && (std::strcmp(codeset, "UTF-8") == 0 || std::strcmp(codeset, "utf8") == 0);
}

// True when the terminal says how large it is, or the environment does.
bool sizeKnown() {
  winsize ws{};
  if (ioctl(OUT_FD, TIOCGWINSZ, &ws) == 0 && ws.ws_row > 0 && ws.ws_col > 0) return true;
  const char* lines = std::getenv("LINES");
  const char* columns = std::getenv("COLUMNS");
  return lines != nullptr && std::atoi(lines) > 0 && columns != nullptr && std::atoi(columns) > 0;
}

}  // namespace

TerminalHost::TerminalHost(bool mute) : mute_(mute) {
  if (!isatty(IN_FD) || !isatty(OUT_FD)) throw HostStop{"there is no terminal on standard input and output; start the game from a terminal, or with --window on a desktop"};
  // The glyphs go out as UTF-8 whatever the locale says about other things.
  std::setlocale(LC_ALL, "");
  if (!utf8Locale()) std::setlocale(LC_CTYPE, "C.UTF-8");
  if (tcgetattr(OUT_FD, &savedModes_) != 0) throw HostStop{"cannot read the terminal's modes"};
  // The game places every cell: a terminal that cannot move its cursor, or
  // whose size nothing tells, would show nothing a player could use.
  const TerminalType type = readTerminalType();
  if (type.known && !type.placesCursor)
    throw HostStop{"the terminal type in TERM cannot place the cursor; set TERM to the terminal's own type, such as xterm-256color"};
  if (type.known && !type.givesSize && !sizeKnown())
    throw HostStop{"the terminal does not say how large it is; give its size (stty rows 30 cols 80) or play with --window"};
  if (pipe2(wake_, O_CLOEXEC | O_NONBLOCK) != 0) throw HostStop{"cannot make the wake-up pipe"};
  // Installed before ncurses starts, so that it leaves these signals to us.
  terminal_signals::install(wake_[1], OUT_FD, savedModes_);
  SCREEN* s = newterm(nullptr, stdout, stdin);
  if (s == nullptr) {
    terminal_signals::uninstall();
    close(wake_[0]);
    close(wake_[1]);
    throw HostStop{"this system does not know the terminal type in TERM; set TERM to one it knows, such as xterm-256color"};
  }
  term_ = s;
  raw();  // Ctrl+C, Ctrl+Q, Ctrl+S and Ctrl+Z reach the game as keys
  noecho();
  nonl();
  meta(stdscr, TRUE);
  intrflush(stdscr, FALSE);
  keypad(stdscr, FALSE);  // keys are decoded from the bytes themselves
  scrollok(stdscr, FALSE);
  leaveok(stdscr, FALSE);
  curs_set(0);
  cursorState_ = 0;
  setUpColours();
  terminal_signals::setRestoreBytes(restoreBytes());
}

TerminalHost::~TerminalHost() {
  if (!lost_) {
    curs_set(1);
    endwin();
    if (colours_ == Colours::palette) putp(capability("oc").c_str());
    std::fflush(stdout);
    printLastScreen();
  } else {
    endwin();
  }
  delscreen(static_cast<SCREEN*>(term_));
  tcsetattr(OUT_FD, TCSANOW, &savedModes_);
  terminal_signals::uninstall();
  close(wake_[0]);
  close(wake_[1]);
}

// The bytes that give the terminal back its normal screen when the program
// cannot call endwin: attributes and colours off, cursor shown, alternate
// screen left, the palette reset where it was changed.
std::string TerminalHost::restoreBytes() const {
  std::string out = capability("sgr0") + capability("op") + capability("cnorm") + capability("rmcup");
  if (colours_ == Colours::palette) out += capability("oc");
  return out;
}

void TerminalHost::setUpColours() {
  if (!has_colors() || start_color() == ERR) return;
  if (COLORS >= 0x1000000 && COLOR_PAIRS > 128) {
    colours_ = Colours::direct;
  } else if (COLORS >= 16 && COLOR_PAIRS > 128 && can_change_color()) {
    colours_ = Colours::palette;
    for (int i = 0; i < 16; ++i) {
      const Rgb c = VGA_PALETTE[i];
      init_color(static_cast<short>(ANSI_OF_VGA[i]), static_cast<short>(c.r * 1000 / 255),
                 static_cast<short>(c.g * 1000 / 255), static_cast<short>(c.b * 1000 / 255));
    }
  } else if (COLORS >= 16 && COLOR_PAIRS > 128) {
    colours_ = Colours::sixteen;
  } else {
    colours_ = Colours::eight;
  }
  // One pair per foreground and background: 1 + fg * 8 + bg.
  const int foregrounds = colours_ == Colours::eight ? 8 : 16;
  pairZeroIsBlack_ = colours_ == Colours::eight && COLOR_PAIRS <= 64;
  if (pairZeroIsBlack_) assume_default_colors(COLOR_BLACK, COLOR_BLACK);
  for (int fg = 0; fg < foregrounds; ++fg) {
    for (int bg = 0; bg < 8; ++bg) {
      const int pair = fg * 8 + bg + (pairZeroIsBlack_ ? 0 : 1);
      if (pair == 0 || pair >= COLOR_PAIRS) continue;
      if (colours_ == Colours::direct) {
        init_extended_pair(pair, directColour(static_cast<std::uint8_t>(fg)), directColour(static_cast<std::uint8_t>(bg)));
      } else {
        // fg and bg are VGA numbers here; the terminal wants ANSI ones.
        init_pair(static_cast<short>(pair), ANSI_OF_VGA[fg], ANSI_OF_VGA[bg]);
      }
    }
  }
}

void TerminalHost::attach(Screen& screen, KeyBuffer& keys, SoundQueue& sound) {
  screen_ = &screen;
  keys_ = &keys;
  sound_ = &sound;
  if (mute_) return;
  // The audio libraries may complain on stderr, which is this terminal's
  // screen: they are kept quiet while the device opens.
  const int savedErr = dup(STDERR_FILENO);
  const int devNull = open("/dev/null", O_WRONLY | O_CLOEXEC);
  if (savedErr >= 0 && devNull >= 0) dup2(devNull, STDERR_FILENO);
  std::string error;
  const int wake = wake_[1];
  audio_ = SdlAudio::open(
      sound, [wake] { [[maybe_unused]] const auto n = write(wake, "s", 1); }, error);
  if (savedErr >= 0) {
    dup2(savedErr, STDERR_FILENO);
    close(savedErr);
  }
  if (devNull >= 0) close(devNull);
}

void TerminalHost::detach() { audio_.reset(); }

double TerminalHost::timeOfDay() { return systemTimeOfDay(); }

void TerminalHost::bell() {
  if (!mute_ && !lost_) beep();
}

void TerminalHost::pump() {
  pollfd p{IN_FD, POLLIN, 0};
  update(!lost_ && poll(&p, 1, 0) > 0);
}

// Everything a pump does once it is known whether input is waiting: the
// signals noted, the keys, the sound's timing, the picture.
void TerminalHost::update(bool inputReadable) {
  if (stop_signals::takeRequest() != 0) keys_->requestQuit();
  if (terminal_signals::takeContinued() && !lost_) resume();
  if (terminal_signals::takeResize()) {
    winsize ws{};
    if (ioctl(OUT_FD, TIOCGWINSZ, &ws) == 0 && ws.ws_row > 0 && ws.ws_col > 0) resize_term(ws.ws_row, ws.ws_col);
    shownValid_ = false;
  }
  latency_.screenSeen(screen_->version());
  readInput(inputReadable);
  if (audio_) audio_->update();
  else silent_.tick(*sound_);
  present();
  keepLastScreen();
}

// After a stop the game could not see (SIGSTOP), the shell had the terminal
// in its own modes and may have written on it: ncurses' way back from a
// suspension (endwin, then the next refresh) puts the game's modes and
// screen back, and every cell is drawn again.
void TerminalHost::resume() {
  endwin();
  shownValid_ = false;
}

void TerminalHost::keepLastScreen() {
  if (screen_->version() == lastTextVersion_) return;
  lastTextVersion_ = screen_->version();
  lastWasText_ = screen_->mode() == TEXT_80x25;
  if (!lastWasText_) return;
  for (int r = 1; r <= Screen::TEXT_ROWS; ++r)
    for (int c = 1; c <= Screen::COLUMNS; ++c)
      lastText_[(r - 1) * Screen::COLUMNS + c - 1] = screen_->textCell(r, c).code;
}

void TerminalHost::idle(double seconds) {
  if (naive_) {  // the naive host's busy loop: no wait at all
    deliver();
    pump();
    return;
  }
  if (deliver()) {
    pump();
    return;
  }
  const double now = monotonicSeconds();
  // A key wakes the wait at once, so an empty poll's short allowance may be
  // stretched a little: a thousand wake-ups a second cost more than the
  // game itself. Things that are due still cut it short below.
  double wait = std::max(seconds, SHORTEST_IDLE);
  if (!sound_->idle()) wait = std::min(wait, sound_->remainingSeconds());
  if (decoder_.waiting()) wait = std::min(wait, escDeadline_ - now);
  if (presentDue_) wait = std::min(wait, std::max(lastPresent_ + PRESENT_GAP - now, settle_.secondsToWait(now)));
  wait = std::max(wait, 0.0);
  pollfd fds[2] = {{IN_FD, POLLIN, 0}, {wake_[0], POLLIN, 0}};
  timespec ts{};
  ts.tv_sec = static_cast<time_t>(wait);
  ts.tv_nsec = static_cast<long>((wait - static_cast<double>(ts.tv_sec)) * 1e9);
  // A terminal that hung up reports so at once; it is not waited on again.
  if (lost_) {
    ppoll(fds + 1, 1, &ts, nullptr);
  } else {
    ppoll(fds, 2, &ts, nullptr);
  }
  if (fds[1].revents != 0) {
    char drain[64];
    while (read(wake_[0], drain, sizeof drain) > 0) {
    }
  }
  update(!lost_ && fds[0].revents != 0);
}

void TerminalHost::readInput(bool readable) {
  // The moment the terminal's bytes were found waiting: the key's time stamp.
  const double arrived = readable && latency_.on() ? monotonicSeconds() : 0;
  std::vector<TerminalKeyEvent> events;
  for (bool first = true; !lost_; first = false) {
    pollfd p{IN_FD, POLLIN, 0};
    // Every caller has just polled the terminal: nothing waiting means no
    // second look, which would be one more system call on every idle wake-up.
    if (first && !readable) break;
    if (!first && poll(&p, 1, 0) <= 0) break;
    if (first && readable) p.revents = POLLIN;
    char buf[512];
    const ssize_t n = (p.revents & POLLIN) ? read(IN_FD, buf, sizeof buf) : 0;
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) break;
    if (n <= 0) {
      // End of input or the terminal gone (hang-up): the program ends as for a quit.
      lost_ = true;
      keys_->requestQuit();
      break;
    }
    decoder_.feed(std::string_view(buf, static_cast<std::size_t>(n)), events);
    if (decoder_.waiting()) escDeadline_ = monotonicSeconds() + TerminalKeyDecoder::ESC_DELAY;
    if (static_cast<std::size_t>(n) < sizeof buf) break;
  }
  if (decoder_.waiting() && monotonicSeconds() >= escDeadline_) decoder_.expire(events);
  if (latency_.on())
    for (const TerminalKeyEvent& e : events)
      if (e.kind == TerminalKeyEvent::key) latency_.keyArrived(readable ? arrived : monotonicSeconds());
  queue(events);
}

void TerminalHost::queue(const std::vector<TerminalKeyEvent>& events) {
  for (const TerminalKeyEvent& e : events) {
    if (e.kind == TerminalKeyEvent::quit) {
      keys_->requestQuit();  // at once, whatever is still waiting
    } else if (e.kind == TerminalKeyEvent::bell) {
      bell();
    } else if (waiting_.size() < MOST_WAITING) {
      waiting_.push_back(e);
    } else {
      bell();
    }
  }
  deliver();
}

// Moves waiting keys into the key buffer while it has room; Ctrl+C keeps
// its place among them. True when something was delivered.
bool TerminalHost::deliver() {
  bool any = false;
  while (!waiting_.empty() && keys_->size() < KeyBuffer::CAPACITY) {
    const TerminalKeyEvent e = std::move(waiting_.front());
    waiting_.pop_front();
    any = true;
    if (e.kind == TerminalKeyEvent::brk) {
      keys_->requestBreak();
      break;  // the keys after it belong to whatever comes after the break
    }
    keys_->push(e.text);
  }
  return any;
}

void TerminalHost::present() {
  if (lost_) return;
  if (naive_ && shownValid_ && !tooSmall_ && screen_->rows() == shownRows_ && LINES >= shownRows_ &&
      COLS >= Screen::COLUMNS) {
    presentEveryCell();
    return;
  }
  const bool changed = !shownValid_ || screen_->version() != shownVersion_;
  if (!changed) return;
  const double now = monotonicSeconds();
  settle_.see(screen_->version(), now);
  if (shownValid_ && (now - lastPresent_ < PRESENT_GAP || !settle_.settled(now))) {
    presentDue_ = true;
    return;
  }
  presentDue_ = false;
  lastPresent_ = now;
  shownVersion_ = screen_->version();
  settle_.shown();
  const int rows = screen_->rows();
  if (LINES < rows || COLS < Screen::COLUMNS) {
    showTooSmall();
    return;
  }
  if (!shownValid_ || tooSmall_ || rows != shownRows_) {
    redrawAll();
  } else {
    for (int r = 1; r <= rows; ++r) {
      for (int c = 1; c <= Screen::COLUMNS; ++c) {
        const TerminalCell cell = terminalCell(*screen_, r, c);
        TerminalCell& was = shown_[(r - 1) * Screen::COLUMNS + c - 1];
        if (cell == was) continue;
        was = cell;
        drawCell(r, c, cell);
      }
    }
  }
  showCursor();
  wrefresh(stdscr);
  latency_.presented();
}

// The naive host's present: every cell drawn again and the terminal
// refreshed, each pass, changed or not.
void TerminalHost::presentEveryCell() {
  shownVersion_ = screen_->version();
  drawEveryCell();
  showCursor();
  wrefresh(stdscr);
  latency_.presented();
}

void TerminalHost::redrawAll() {
  werase(stdscr);
  clearok(curscr, TRUE);  // the terminal may hold anything after a resize
  const int rows = drawEveryCell();
  shownRows_ = rows;
  shownValid_ = true;
  tooSmall_ = false;
}

// Draws every cell of the screen in force and notes it as shown; returns its rows.
int TerminalHost::drawEveryCell() {
  const int rows = screen_->rows();
  for (int r = 1; r <= rows; ++r) {
    for (int c = 1; c <= Screen::COLUMNS; ++c) {
      const TerminalCell cell = terminalCell(*screen_, r, c);
      shown_[(r - 1) * Screen::COLUMNS + c - 1] = cell;
      drawCell(r, c, cell);
    }
  }
  return rows;
}

void TerminalHost::drawCell(int row, int column, const TerminalCell& cell) {
  attr_t attrs = cell.blink ? A_BLINK : A_NORMAL;
  int fg = cell.fg;
  if (colours_ == Colours::eight) {
    // Eight colours: the bright half is the dark half in bold, VGA 8 to 15 being 0 to 7 made bright.
    if (fg >= 8) attrs |= A_BOLD;
    fg %= 8;
  }
  const int pair = fg * 8 + cell.bg + (pairZeroIsBlack_ ? 0 : 1);
  // Only printable characters reach the terminal: terminalGlyph never gives
  // a control, and this guard keeps it so whatever the table says.
  wchar_t text[2] = {static_cast<wchar_t>(printableCodePoint(cell.glyph) ? cell.glyph : U'?'), 0};
  cchar_t cc;
  int extended = pair;
  setcchar(&cc, text, attrs, static_cast<short>(pair < COLOR_PAIRS ? pair : 0),
           pair < COLOR_PAIRS ? &extended : nullptr);
  mvwadd_wch(stdscr, row - 1, column - 1, &cc);
}

void TerminalHost::showCursor() {
  const InputCursor ic = screen_->inputCursor();
  const int state = ic.visible ? (ic.insert ? 2 : 1) : 0;
  if (state != cursorState_) {
    curs_set(state);
    cursorState_ = state;
  }
  if (ic.visible) wmove(stdscr, ic.row - 1, ic.column - 1);
}

void TerminalHost::showTooSmall() {
  const std::string notice = "Please enlarge this terminal to " + std::to_string(Screen::COLUMNS) + "x" +
                             std::to_string(screen_->rows()) + " (it is " + std::to_string(COLS) + "x" +
                             std::to_string(LINES) + ").";
  if (!tooSmall_ || !shownValid_) {
    werase(stdscr);
    clearok(curscr, TRUE);
  }
  wmove(stdscr, 0, 0);
  wclrtoeol(stdscr);
  waddnstr(stdscr, notice.c_str(), std::max(COLS - 1, 1));
  if (cursorState_ != 0) {
    curs_set(0);
    cursorState_ = 0;
  }
  wrefresh(stdscr);
  latency_.presented();
  tooSmall_ = true;
  shownValid_ = true;
  shownRows_ = 0;  // whatever fits again is drawn whole
}

// After the game, the text screen it left stays in view, as on the console
// itself: its rows go to the normal screen as plain glyphs.
void TerminalHost::printLastScreen() const {
  if (!lastWasText_) return;
  std::vector<std::string> lines;
  for (int r = 0; r < Screen::TEXT_ROWS; ++r) {
    const std::uint8_t* row = &lastText_[r * Screen::COLUMNS];
    int last = 0;
    for (int c = 0; c < Screen::COLUMNS; ++c)
      if (row[c] != ' ' && row[c] != 0) last = c + 1;
    std::string line;
    for (int c = 0; c < last; ++c) appendUtf8(line, terminalGlyph(row[c]));
    lines.push_back(std::move(line));
  }
  while (!lines.empty() && lines.back().empty()) lines.pop_back();
  std::string out;
  for (const std::string& l : lines) out += l + "\n";
  for (std::size_t done = 0; done < out.size();) {
    const ssize_t n = write(OUT_FD, out.data() + done, out.size() - done);
    if (n <= 0) break;
    done += static_cast<std::size_t>(n);
  }
}

}  // namespace sq
