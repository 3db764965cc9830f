#include "platform/hosts/terminal/terminal_host.h"

#include <algorithm>
#include <cerrno>
#include <clocale>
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
#include "platform/audio/alsa_audio.h"
#include "platform/console/sound_queue.h"
#include "platform/hosts/stop_signals.h"
#include "platform/hosts/terminal/terminal_signals.h"
#include "platform/hosts/terminal/terminal_type.h"

namespace sq {
namespace {

constexpr int IN_FD = 0;
constexpr int OUT_FD = 1;
// The rows the whole game needs: the board's 30, more than the text screen's
// 25. A smaller terminal is asked for this once, at the title, rather than
// for 25 rows there and for 30 again at the board.
constexpr int NEEDED_ROWS = Screen::GRAPHICS_ROWS;
// Presents follow each other at least this far apart, so that a burst of
// screen changes costs one redraw per display refresh.
constexpr double PRESENT_GAP = 1.0 / 60;
// The terminal draws its own blink, so the host has no blink edges to present.
constexpr double NO_BLINK = 0;
// A wait bounded by the sounding tone lasts at least this long: an audio
// device counts the tone out in its own buffers, a little after the clock.
constexpr double SOUND_STEP = 0.001;
// Keys held for the key buffer at most; more than this is not typing.
constexpr std::size_t MOST_WAITING = 4096;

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

TerminalHost::TerminalHost(bool mute) : mute_(mute), policy_(PRESENT_GAP, NO_BLINK, monotonicSeconds()) {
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
  setUpColours();
  style_.showCursor = capability("cnorm");
  // "Very visible" may only change the cursor's shape: the normal form first shows it.
  style_.showInsertCursor = style_.showCursor + capability("cvvis");
  style_.hideCursor = capability("civis");
  // What ncurses has queued (the alternate screen, the palette) goes out
  // before the first picture, which the host writes itself.
  refresh();
  terminal_signals::setRestoreBytes(restoreBytes());
}

TerminalHost::~TerminalHost() {
  if (!lost_) {
    send(TERMINAL_ATTRIBUTES_OFF);  // ncurses does not know the attributes the game left
    curs_set(1);
    endwin();
    if (style_.colours == TerminalColours::palette) putp(capability("oc").c_str());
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
  if (style_.colours == TerminalColours::palette) out += capability("oc");
  return out;
}

void TerminalHost::setUpColours() {
  if (!has_colors() || start_color() == ERR) {
    style_.colours = TerminalColours::none;
  } else if (COLORS >= 0x1000000) {
    style_.colours = TerminalColours::direct;
  } else if (COLORS >= 16 && can_change_color()) {
    style_.colours = TerminalColours::palette;
    for (int i = 0; i < 16; ++i) {
      const Rgb c = VGA_PALETTE[i];
      init_color(static_cast<short>(ANSI_OF_VGA[i]), static_cast<short>(c.r * 1000 / 255),
                 static_cast<short>(c.g * 1000 / 255), static_cast<short>(c.b * 1000 / 255));
    }
  } else if (COLORS >= 16) {
    style_.colours = TerminalColours::sixteen;
  } else {
    style_.colours = TerminalColours::eight;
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
  audio_ = AlsaAudio::open(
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
  policy_.pass(screen_->version(), false, monotonicSeconds());
  updateNow();
}

void TerminalHost::updateNow() {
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
    shownValid_ = false;  // the terminal may hold anything after a resize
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
// suspension (endwin, then a refresh) puts the game's modes and the
// alternate screen back, and the next picture draws every cell again.
void TerminalHost::resume() {
  endwin();
  refresh();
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

void TerminalHost::idle(double seconds) { wait(std::max(seconds, 0.0)); }

// Nothing the game computes depends on the time that passes while it polls,
// so while the screen rests the wait lasts until the next thing that can
// matter; the policy keeps it short while a change waits for the next pass.
void TerminalHost::awaitEvent(double) { wait(PresentPolicy::NEVER); }

void TerminalHost::wait(double limit) {
  if (naive_) {  // the naive host's busy loop: no wait at all
    deliver();
    updateNow();
    return;
  }
  if (deliver()) {
    updateNow();
    return;
  }
  const double now = monotonicSeconds();
  double wait = limit;
  if (!sound_->idle()) wait = std::min(wait, std::max(sound_->toneSecondsLeft(), SOUND_STEP));
  if (decoder_.waiting()) wait = std::min(wait, Countdown(TerminalKeyDecoder::ESC_DELAY, escSince_).left(now));
  // A lost terminal shows nothing more, so nothing of the picture is due.
  if (!lost_) wait = std::min(wait, policy_.waitLimit(now));
  wait = std::max(wait, 0.0);
  timespec ts{};
  const bool forever = wait == PresentPolicy::NEVER;
  if (!forever) {
    ts.tv_sec = static_cast<time_t>(wait);
    ts.tv_nsec = static_cast<long>((wait - static_cast<double>(ts.tv_sec)) * 1e9);
  }
  pollfd fds[2] = {{IN_FD, POLLIN, 0}, {wake_[0], POLLIN, 0}};
  // A terminal that hung up reports so at once; it is not waited on again.
  if (lost_) {
    ppoll(fds + 1, 1, forever ? nullptr : &ts, nullptr);
  } else {
    ppoll(fds, 2, forever ? nullptr : &ts, nullptr);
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
    if (decoder_.waiting()) escSince_ = monotonicSeconds();
    if (static_cast<std::size_t>(n) < sizeof buf) break;
  }
  if (decoder_.waiting() && Countdown(TerminalKeyDecoder::ESC_DELAY, escSince_).left(monotonicSeconds()) <= 0)
    decoder_.expire(events);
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
  if (naive_) {  // the naive host: every pass, whatever the policy says
    presentNow();
    return;
  }
  const double now = monotonicSeconds();
  if (!shownValid_) policy_.invalidate();
  if (!policy_.due(now)) return;
  presentNow();
  policy_.presented(now);
}

void TerminalHost::presentNow() {
  if (LINES < NEEDED_ROWS || COLS < Screen::COLUMNS) {
    showTooSmall();
    return;
  }
  TerminalPicture next = terminalPicture(*screen_);
  if (!shownValid_ || tooSmall_) shown_.rows = 0;  // drawn whole
  send(renderTerminal(shown_, next, style_));
  shown_ = next;
  shownValid_ = true;
  tooSmall_ = false;
  latency_.presented();
}

// Writes the bytes to the terminal, all of them unless it has gone.
void TerminalHost::send(std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = write(OUT_FD, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
}

void TerminalHost::showTooSmall() {
  const std::string notice = "Please enlarge this terminal to " + std::to_string(Screen::COLUMNS) + "x" +
                             std::to_string(NEEDED_ROWS) + " (it is " + std::to_string(COLS) + "x" +
                             std::to_string(LINES) + ").";
  if (!tooSmall_ || !shownValid_ || notice != notice_) {
    send(renderNotice(notice, COLS, style_));
    notice_ = notice;
    latency_.presented();
  }
  tooSmall_ = true;
  shownValid_ = true;
  shown_.rows = 0;  // whatever fits again is drawn whole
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
