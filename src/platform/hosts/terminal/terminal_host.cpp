#include "platform/hosts/terminal/terminal_host.h"

#include <algorithm>
#include <cerrno>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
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
#include "platform/hosts/terminal/terminal_locale.h"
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
// Bells waiting behind a picture the terminal has not taken are dropped past
// this many bytes of output still to go.
constexpr std::size_t MOST_PENDING = 1 << 20;
// How long the way out waits for a terminal that does not read before it
// gives up on the last screen's text.
constexpr int LAST_WRITE_MILLISECONDS = 1000;

std::string capability(const char* name) {
  const char* s = tigetstr(name);
  if (s == nullptr || s == reinterpret_cast<const char*>(-1)) return {};
  return s;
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
  // The glyphs go out in the locale's character set, and typed bytes are
  // read in it: a terminal of one byte a character must never get UTF-8,
  // whose bytes 0x80-0x9F are its control codes.
  std::setlocale(LC_ALL, "");
  style_.charset = localeCharset();
  if (!style_.charset.utf8) decoder_.useSingleByteCharset(style_.charset.typed);
  if (tcgetattr(OUT_FD, &savedModes_) != 0) throw HostStop{"cannot read the terminal's modes"};
  // The game places every cell: a terminal that cannot move its cursor, or
  // whose size nothing tells, would show nothing a player could use.
  const TerminalType type = readTerminalType();
  if (type.known && !type.placesCursor)
    throw HostStop{"the terminal type in TERM cannot place the cursor; set TERM to the terminal's own type, such as xterm-256color"};
  if (type.known && !type.givesSize && !sizeKnown())
    throw HostStop{"the terminal does not say how large it is; give its size (stty rows 30 cols 80) or play with --window"};
  if (pipe2(wake_, O_CLOEXEC | O_NONBLOCK) != 0) throw HostStop{"cannot make the wake-up pipe"};
  // A description of its own: setting O_NONBLOCK on standard output would
  // change it for the shell and everything else sharing the terminal.
  if (const char* tty = ttyname(OUT_FD)) out_ = open(tty, O_WRONLY | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
  // Installed before ncurses starts, so that it leaves these signals to us.
  terminal_signals::install(wake_[1], OUT_FD, savedModes_);
  SCREEN* s = newterm(nullptr, stdout, stdin);
  if (s == nullptr) {
    terminal_signals::uninstall();
    close(wake_[0]);
    close(wake_[1]);
    if (out_ >= 0) close(out_);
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
  bellBytes_ = capability("bel");
  if (bellBytes_.empty()) bellBytes_ = capability("flash");
  // Automatic margins without the delayed wrap: writing the last column
  // moves the cursor on at once, so the bottom-right cell would scroll.
  wrapsAtOnce_ = tigetflag("am") > 0 && tigetflag("xenl") <= 0;
  style_.insertCharacter = capability("ich1");
  if (style_.insertCharacter.empty() && !capability("ich").empty())
    style_.insertCharacter = tiparm(capability("ich").c_str(), 1);
  // What ncurses has queued (the alternate screen, the palette) goes out
  // before the first picture, which the host writes itself.
  refresh();
  terminal_signals::setRestoreBytes(restoreBytes());
}

TerminalHost::~TerminalHost() {
  // A terminal still not reading gets none of what waits for it: the
  // restoring bytes below must not wait behind a picture nobody will see.
  if (!lost_) dropStalledOutput();
  if (!lost_) {
    // What is still queued goes out before ncurses writes anything of its
    // own, with the attributes off (ncurses does not know what the game left).
    pending_ += TERMINAL_ATTRIBUTES_OFF;
    writeOut(pending_);
    pending_.clear();
    curs_set(1);
    endwin();
    if (style_.colours == TerminalColours::palette) putp(capability("oc").c_str());
    std::fflush(stdout);
    printLastScreen();
    if (!silentBecause_.empty())
      std::fprintf(stderr, "shimmerquestling: no sound device (%s); the game played silent\n", silentBecause_.c_str());
  } else {
    endwin();
  }
  delscreen(static_cast<SCREEN*>(term_));
  tcsetattr(OUT_FD, TCSANOW, &savedModes_);
  terminal_signals::uninstall();
  close(wake_[0]);
  close(wake_[1]);
  if (out_ >= 0) close(out_);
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
  std::string error;
  const int wake = wake_[1];
  audio_ = AlsaAudio::open(
      sound, [wake] { [[maybe_unused]] const auto n = write(wake, "s", 1); }, error);
  // Said once the terminal is the shell's again: stderr is the game's screen now.
  if (!audio_) silentBecause_ = error;
}

void TerminalHost::detach() { audio_.reset(); }

double TerminalHost::timeOfDay() { return systemTimeOfDay(); }

// The bell goes out behind the picture, as the terminal's own bytes; it is
// dropped when too much still waits for a terminal that does not read.
void TerminalHost::bell() {
  if (mute_ || lost_ || pending_.size() > MOST_PENDING) return;
  send(bellBytes_);
}

void TerminalHost::pump() {
  passedVersion_ = screen_->version();
  policy_.pass(passedVersion_, false, monotonicSeconds());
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
  flush();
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
  pending_.clear();  // the screen is drawn whole again below
  endwin();
  refresh();
  shownValid_ = false;
}

void TerminalHost::keepLastScreen() {
  if (screen_->version() == lastVersion_) return;
  lastVersion_ = screen_->version();
  lastRows_ = screen_->rows();
  const bool text = screen_->mode() == TEXT_80x25;
  for (int r = 1; r <= lastRows_; ++r)
    for (int c = 1; c <= Screen::COLUMNS; ++c)
      lastCodes_[(r - 1) * Screen::COLUMNS + c - 1] = text ? screen_->textCell(r, c).code : screen_->graphicsCell(r, c).code;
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
  // A lost terminal shows nothing more, so nothing of the picture is due;
  // nor is it while the terminal has not taken the last one: the wait then
  // ends when it can take more.
  const bool stalled = !pending_.empty();
  if (!lost_ && !stalled) wait = std::min(wait, policy_.waitLimit(now));
  wait = std::max(wait, 0.0);
  timespec ts{};
  const bool forever = wait == PresentPolicy::NEVER;
  if (!forever) {
    ts.tv_sec = static_cast<time_t>(wait);
    ts.tv_nsec = static_cast<long>((wait - static_cast<double>(ts.tv_sec)) * 1e9);
  }
  pollfd fds[3] = {{IN_FD, POLLIN, 0}, {wake_[0], POLLIN, 0}, {out_, POLLOUT, 0}};
  // A terminal that hung up reports so at once; it is not waited on again.
  if (lost_) {
    ppoll(fds + 1, 1, forever ? nullptr : &ts, nullptr);
  } else {
    ppoll(fds, stalled ? 3 : 2, forever ? nullptr : &ts, nullptr);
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
  // The next picture waits until the terminal has taken the last.
  if (lost_ || !pending_.empty()) return;
  if (naive_) {  // the naive host: every pass, whatever the policy says
    presentNow();
    return;
  }
  // Only a screen a pass of the game has seen is shown: one changed since
  // (the game in the middle of a move, waiting for a tone) waits for the next.
  if (screen_->version() != passedVersion_) return;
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
  style_.wrapRow = wrapsAtOnce_ && LINES == screen_->rows() && COLS == Screen::COLUMNS ? LINES : 0;
  TerminalPicture next = terminalPicture(*screen_);
  if (!shownValid_ || tooSmall_) shown_.rows = 0;  // drawn whole
  send(renderTerminal(shown_, next, style_));
  shown_ = next;
  shownValid_ = true;
  tooSmall_ = false;
  latency_.presented();
}

// Queues the bytes for the terminal and writes what it takes now.
void TerminalHost::send(std::string_view bytes) {
  if (lost_) return;
  pending_.append(bytes);
  flush();
}

// Writes what waits for the terminal as far as it takes it without waiting;
// without a description of its own, the blocking write of old.
void TerminalHost::flush() {
  while (!pending_.empty() && !lost_) {
    const ssize_t n = write(out_ >= 0 ? out_ : OUT_FD, pending_.data(), pending_.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return;
    if (n <= 0) {
      // The terminal is gone: nothing it was sent is known to be shown.
      pending_.clear();
      shownValid_ = false;
      return;
    }
    pending_.erase(0, static_cast<std::size_t>(n));
  }
}

// On the way out from a terminal that does not read: what waits for it, in
// this queue and in the terminal's own, is thrown away, so the few bytes
// that give it back its modes and screen find room.
void TerminalHost::dropStalledOutput() {
  flush();
  pollfd p{out_ >= 0 ? out_ : OUT_FD, POLLOUT, 0};
  if (pending_.empty() && poll(&p, 1, 0) > 0 && (p.revents & POLLOUT)) return;
  pending_.clear();
  tcflush(OUT_FD, TCOFLUSH);
}

// Writes the bytes on the way out, waiting for the terminal a second at
// most before it gives up on them.
void TerminalHost::writeOut(const std::string& bytes) const {
  const int fd = out_ >= 0 ? out_ : OUT_FD;
  for (std::size_t done = 0; done < bytes.size();) {
    const ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
    if (n > 0) {
      done += static_cast<std::size_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    pollfd p{fd, POLLOUT, 0};
    if (n < 0 && errno == EAGAIN && poll(&p, 1, LAST_WRITE_MILLISECONDS) > 0) continue;
    break;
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

// After the game, the last screen it showed stays in view, as on the
// console itself: its rows (the text screen's or the graphics screen's
// characters: the best times, a fatal report) go to the normal screen as
// plain glyphs. The switch back to the text screen that ends every program
// comes after the last pump, so it never blanks what is printed.
void TerminalHost::printLastScreen() const {
  std::vector<std::string> lines;
  for (int r = 0; r < lastRows_; ++r) {
    const std::uint8_t* row = &lastCodes_[r * Screen::COLUMNS];
    int last = 0;
    for (int c = 0; c < Screen::COLUMNS; ++c)
      if (row[c] != ' ' && row[c] != 0) last = c + 1;
    std::string line;
    for (int c = 0; c < last; ++c) appendGlyph(line, terminalGlyph(row[c]), style_.charset);
    // A full row on a terminal that wraps at once has moved to the next line already.
    if (!(last == Screen::COLUMNS && wrapsAtOnce_ && COLS == Screen::COLUMNS)) line += '\n';
    lines.push_back(std::move(line));
  }
  while (!lines.empty() && lines.back() == "\n") lines.pop_back();
  std::string out;
  for (const std::string& l : lines) out += l;
  writeOut(out);
}

}  // namespace sq
