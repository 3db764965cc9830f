#include "platform/console/console.h"

#include <algorithm>
#include <cmath>

#include "platform/console/clock.h"
#include "platform/console/line_editor.h"
#include "platform/console/number_format.h"

namespace sq {

namespace {
// How long waits for a key sleep between looks at the input, in seconds; the
// hosts return sooner when input arrives, and may wait longer while nothing
// can change (Host::awaitEvent).
constexpr double KEY_WAIT = 0.05;
// The allowance of an empty pollKey: a host that waits only this long takes
// a key within a millisecond and costs next to nothing while the game polls.
constexpr double POLL_WAIT = 0.001;
// The pause before the fatal report waits for its key.
constexpr double REPORT_PAUSE = 0.3;
}  // namespace

Console::Console(Host& host) : host_(host), screen_(std::make_unique<Screen>()) {
  host_.attach(*screen_, keys_, sound_);
}

Console::~Console() {
  sound_.clear();
  host_.detach();
}

void Console::pump() {
  host_.pump();
  for (int n = keys_.takeDropped(); n > 0; --n) host_.bell();
  if (keys_.quitRequested()) endProgram();
}

void Console::checkWithinWait() {
  for (int n = keys_.takeDropped(); n > 0; --n) host_.bell();
  if (keys_.quitRequested()) endProgram();
}

void Console::write(std::string_view text, LineEnd lineEnd) {
  for (int n = screen_->writeText(text, lineEnd); n > 0; --n) host_.bell();
}

// --- Screen ---

void Console::setScreenMode(ScreenMode mode) {
  if (mode != TEXT_80x25 && mode != GRAPHICS_640x480) fail(ILLEGAL_FUNCTION_CALL, "setScreenMode");
  screen_->setMode(mode);
}

void Console::clearScreen() { screen_->clear(); }

void Console::setColours(int foreground) {
  const int highest = screen_->mode() == TEXT_80x25 ? 31 : 15;
  if (foreground < 0 || foreground > highest) fail(ILLEGAL_FUNCTION_CALL, "setColours");
  screen_->setForeground(foreground);
}

void Console::setColours(int foreground, int background) {
  if (screen_->mode() != TEXT_80x25 || foreground < 0 || foreground > 31 || background < 0 || background > 15)
    fail(ILLEGAL_FUNCTION_CALL, "setColours");
  screen_->setForeground(foreground);
  screen_->setBackground(background);
}

void Console::moveCursor(int row, int column) {
  if (row < 1 || row > screen_->rows() || column < 1 || column > Screen::COLUMNS)
    fail(ILLEGAL_FUNCTION_CALL, "moveCursor");
  screen_->setCursor(row, column);
}

void Console::writeText(std::string_view text, LineEnd lineEnd) { write(text, lineEnd); }

void Console::writeNumber(float value, LineEnd lineEnd) { write(numberText(value), lineEnd); }

void Console::tabTo(int column) {
  const int target = column <= 0 ? 1 : (column - 1) % Screen::COLUMNS + 1;
  if (screen_->column() > target) {
    screen_->endLine();
    for (int i = 1; i < target; ++i) screen_->putGlyph(' ');
  } else {
    while (screen_->column() < target) screen_->putGlyph(' ');
  }
}

std::string Console::charText(int code) {
  if (code < 0 || code > 255) fail(ILLEGAL_FUNCTION_CALL, "charText");
  return std::string(1, static_cast<char>(code));
}

int Console::readPixel(float x, float y) {
  if (screen_->mode() != GRAPHICS_640x480) fail(ILLEGAL_FUNCTION_CALL, "readPixel");
  // Written as "inside" tests so that NaN reads as off the screen.
  if (!(x > -0.5f && x < Screen::WIDTH - 0.5f && y > -0.5f && y < Screen::HEIGHT - 0.5f)) {
    // Exactly -0.5 and 639.5 round away from zero, off the screen too.
    return -1;
  }
  return screen_->pixel(static_cast<int>(std::lround(x)), static_cast<int>(std::lround(y)));
}

// --- Keyboard ---

std::string Console::pollKey() {
  pump();
  keys_.takeBreak();  // Ctrl+Break gives no key to pollKey
  std::string key = keys_.pop();
  if (key.empty()) {
    host_.awaitEvent(POLL_WAIT);
    key = keys_.pop();
  }
  if (arrowsAsDigits && key.size() == 2 && key[0] == '\0') {
    switch (static_cast<unsigned char>(key[1])) {
      case scan::UP: return "8";
      case scan::DOWN: return "2";
      case scan::LEFT: return "4";
      case scan::RIGHT: return "6";
    }
  }
  return key;
}

std::string Console::waitForKey() {
  for (;;) {
    pump();
    keys_.takeBreak();
    std::string key = keys_.pop();
    if (!key.empty()) return key;
    host_.awaitEvent(KEY_WAIT);
  }
}

std::string Console::readLine(std::string_view prompt, QuestionMark questionMark, TextKind) {
  return readReply<std::string>(prompt, questionMark, [](const std::string& line, std::string& out) {
    auto text = convertTextReply(line);
    if (!text) return ParsedNumber::unusable;
    out = std::move(*text);
    return ParsedNumber::ok;
  });
}

float Console::readLine(std::string_view prompt, QuestionMark questionMark, NumberKind) {
  return readReply<float>(prompt, questionMark, [](const std::string& line, float& out) {
    return convertNumberReply(line, out).status;
  });
}

template <class Reply, class Convert>
Reply Console::readReply(std::string_view prompt, QuestionMark questionMark, Convert convert) {
  for (;;) {
    // The prompt wraps like any text but is never moved to a new row first.
    for (const char c : prompt) write(std::string_view(&c, 1));
    if (questionMark == QUESTION_MARK) {
      write("?");
      write(" ");
    }
    const std::string line = editLine();
    Reply reply{};
    const auto status = convert(line, reply);
    if (status == ParsedNumber::ok) return reply;
    screen_->endLine();
    if (status == ParsedNumber::overflow) write("Overflow", END_LINE);
    write("Redo from start", END_LINE);
  }
}

// Lets the player type one line at the cursor; returns it once Enter ends it,
// with the cursor at column 1 of the row below the row the cursor stood on.
std::string Console::editLine() {
  Screen& s = *screen_;
  if (s.column() > Screen::COLUMNS) s.endLine();
  int startRow = s.row();
  const int startColumn = s.column();
  std::size_t shown = 0;
  LineEditor editor;

  auto rowOf = [&](std::size_t p) { return startRow + static_cast<int>((startColumn - 1 + p) / Screen::COLUMNS); };
  auto columnOf = [&](std::size_t p) { return static_cast<int>((startColumn - 1 + p) % Screen::COLUMNS) + 1; };
  auto render = [&] {
    const std::string& text = editor.text();
    // A line that grows past the scrolling area's bottom row scrolls it up.
    while (rowOf(text.size()) > s.scrollBottom() && startRow <= s.scrollBottom() && startRow > 1) {
      s.scrollUp();
      --startRow;
    }
    const std::size_t end = std::max(shown, text.size());
    for (std::size_t p = 0; p < end; ++p) {
      if (rowOf(p) > s.rows()) break;
      s.setCursor(rowOf(p), columnOf(p));
      s.putGlyph(p < text.size() ? static_cast<std::uint8_t>(text[p]) : ' ');
    }
    shown = text.size();
    const int cursorRow = std::min(rowOf(editor.cursor()), s.rows());
    s.setCursor(cursorRow, columnOf(editor.cursor()));
    s.setInputCursor({true, cursorRow, columnOf(editor.cursor()), editor.insertMode()});
  };
  render();

  for (;;) {
    pump();
    if (keys_.takeBreak()) breakProgram();
    const std::string key = keys_.pop();
    if (key.empty()) {
      host_.awaitEvent(KEY_WAIT);
      continue;
    }
    switch (editor.apply(key)) {
      case LineEditor::Outcome::edited:
        render();
        break;
      case LineEditor::Outcome::bell:
        host_.bell();
        break;
      case LineEditor::Outcome::brk:
        s.setCursor(std::min(rowOf(editor.text().size()), s.rows()), columnOf(editor.text().size()));
        breakProgram();
      case LineEditor::Outcome::enter:
        s.setInputCursor({});
        s.setCursor(std::min(rowOf(editor.cursor()), s.rows()), 1);
        s.endLine();
        return editor.text();
    }
  }
}

// Ctrl+C or Ctrl+Break while a line is typed: the program stops, as the
// player asked, after one more key.
void Console::breakProgram() {
  keys_.clear();
  screen_->setInputCursor({});
  write("*Break*", END_LINE);
  write("Hit any key to return to system");
  waitForKey();
  screen_->endLine();
  endProgram();
}

// --- Sound ---

void Console::waitForSound() {
  while (!sound_.idle()) {
    pump();
    host_.awaitEvent(sound_.remainingSeconds());
  }
}

// Timed with the steady clock: a time of day that is stopped, or set back or
// forward meanwhile, neither stalls the wait nor cuts it short.
void Console::pause(double seconds) {
  const double end = host_.steadySeconds() + seconds;
  for (double now = host_.steadySeconds(); now < end; now = host_.steadySeconds()) {
    pump();
    host_.idle(std::min(end - now, KEY_WAIT));
  }
}

void Console::playMelody(std::string_view music) {
  const auto tones = parseMusic(music, music_);
  if (!tones) fail(ILLEGAL_FUNCTION_CALL, "playMelody");
  for (const Tone& tone : *tones) {
    while (sound_.full()) {
      pump();
      host_.awaitEvent(KEY_WAIT);
    }
    sound_.push(tone);
  }
  if (music_.foreground) waitForSound();
}

void Console::playTone(int frequency, float duration) {
  if ((frequency != 0 && (frequency < 37 || frequency > 32767)) || !(duration >= 0 && duration < 65536))
    fail(ILLEGAL_FUNCTION_CALL, "playTone");
  if (duration == 0) {
    sound_.clear();
    return;
  }
  // The wait for the tones before this one falls in the middle of what the
  // game does (a pick-up waits with the person erased from its old cell):
  // the host takes input and the quit meanwhile, but is told of no pass of
  // the game, so that the half-drawn screen never counts as one at rest.
  while (music_.foreground ? !sound_.idle() : sound_.full()) {
    checkWithinWait();
    host_.awaitEvent(music_.foreground ? sound_.remainingSeconds() : KEY_WAIT);
  }
  // The duration is in clock ticks of 1/18.2 s.
  sound_.push({frequency, duration / 18.2});
}

// --- Clock and random numbers ---

float Console::clockSeconds() { return host_.clockSeconds(); }

void Console::seedRandom(double value) { random_.seed(value); }

void Console::seedRandomState(std::uint32_t state) { random_.setState(state); }

float Console::nextRandom() { return random_.next(); }

// --- Program end ---

void Console::endProgram() {
  sound_.clear();
  screen_->setInputCursor({});
  screen_->setMode(TEXT_80x25);
  throw ProgramEnd{0};
}

void Console::reportFatalFailure(const Failure& failure) {
  screen_->setInputCursor({});
  screen_->endLine();
  write(failure.message + " in " + failure.where, END_LINE);
  sound_.clear();
  if (host_.interactive()) {
    screen_->endLine();
    write("Hit any key to return to system");
    try {
      pause(REPORT_PAUSE);
      keys_.clear();
      waitForKey();
    } catch (const ProgramEnd&) {
      // Quitting at the report still ends a run that failed.
      throw ProgramEnd{1};
    }
    screen_->endLine();
  }
  screen_->setMode(TEXT_80x25);
  // A failure is not a success: whatever started the program is told so.
  throw ProgramEnd{1};
}

}  // namespace sq
