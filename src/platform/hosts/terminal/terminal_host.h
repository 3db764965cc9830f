// The terminal host: the console full-screen in the terminal the game was
// started from (ncursesw for the picture, the terminal's own bytes for keys).
// The screen in force is drawn cell by cell as Unicode glyphs in the 16
// colours; keys are decoded to PC key texts; Ctrl+Q quits at any moment.
// The terminal is put back on every way out, signals and crashes included.
#pragma once
#include <array>
#include <cstdint>
#include <deque>
#include <memory>
#include <vector>

#include <termios.h>

#include "platform/console/host.h"
#include "platform/present/latency_log.h"
#include "platform/present/settle.h"
#include "platform/audio/silent_sound.h"
#include "platform/hosts/terminal/terminal_cells.h"
#include "platform/hosts/terminal/terminal_keys.h"

namespace sq {

class SdlAudio;

class TerminalHost : public Host {
 public:
  // Takes over the terminal on standard input and output; throws HostStop
  // when there is none or its type is unknown. Sound goes to the audio
  // device where there is one; `mute` keeps it and the bell silent.
  explicit TerminalHost(bool mute = false);
  ~TerminalHost() override;
  TerminalHost(const TerminalHost&) = delete;
  TerminalHost& operator=(const TerminalHost&) = delete;

  void attach(Screen& screen, KeyBuffer& keys, SoundQueue& sound) override;
  void detach() override;
  void pump() override;
  void idle(double seconds) override;
  double timeOfDay() override;
  void bell() override;
  bool interactive() const override { return true; }

 private:
  enum class Colours { eight, sixteen, palette, direct };

  void update(bool inputReadable);
  void resume();
  void readInput(bool readable);
  void presentEveryCell();
  void queue(const std::vector<TerminalKeyEvent>& events);
  bool deliver();
  void present();
  void redrawAll();
  int drawEveryCell();
  void drawCell(int row, int column, const TerminalCell& cell);
  void showCursor();
  void showTooSmall();
  void setUpColours();
  std::string restoreBytes() const;
  void keepLastScreen();
  void printLastScreen() const;

  Screen* screen_ = nullptr;
  KeyBuffer* keys_ = nullptr;
  SoundQueue* sound_ = nullptr;
  std::unique_ptr<SdlAudio> audio_;  // null: the queue is played by the clock
  SilentSound silent_;
  TerminalKeyDecoder decoder_;
  double escDeadline_ = 0;
  // Keys decoded but not yet in the key buffer: a terminal delivers a paste
  // at once, faster than any keyboard, and none of it should be lost.
  std::deque<TerminalKeyEvent> waiting_;

  termios savedModes_{};
  int wake_[2] = {-1, -1};
  void* term_ = nullptr;  // the ncurses SCREEN
  bool mute_ = false;
  bool lost_ = false;  // the terminal hung up: nothing more is written to it
  Colours colours_ = Colours::eight;
  bool pairZeroIsBlack_ = false;

  // What the terminal shows, to redraw only the cells that changed.
  std::array<TerminalCell, Screen::COLUMNS * Screen::GRAPHICS_ROWS> shown_{};
  bool shownValid_ = false;
  int shownRows_ = 0;
  std::uint64_t shownVersion_ = 0;
  ScreenSettle settle_;
  bool tooSmall_ = false;
  int cursorState_ = -1;  // curs_set value in force
  double lastPresent_ = 0;
  bool presentDue_ = false;
  // SQ_NAIVE_HOST=1: redraw every cell each pass and never wait (benchmarks only).
  bool naive_ = naiveHostRequested();
  LatencyLog latency_;  // SQ_LATENCY_LOG=FILE: key-to-picture times (benchmarks only)

  // The codes of the text screen as last seen, for printLastScreen: the
  // screen model is gone by the time the host is.
  std::array<std::uint8_t, Screen::COLUMNS * Screen::TEXT_ROWS> lastText_{};
  bool lastWasText_ = false;
  std::uint64_t lastTextVersion_ = 0;
};

}  // namespace sq
