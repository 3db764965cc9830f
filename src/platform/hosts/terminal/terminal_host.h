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
#include "platform/present/present_policy.h"
#include "platform/audio/silent_sound.h"
#include "platform/hosts/terminal/terminal_cells.h"
#include "platform/hosts/terminal/terminal_keys.h"
#include "platform/hosts/terminal/terminal_render.h"

namespace sq {

class AlsaAudio;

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
  void awaitEvent(double allowance) override;
  double timeOfDay() override;
  void bell() override;
  bool interactive() const override { return true; }

 private:
  // Waits at most `limit` seconds (PresentPolicy::NEVER: for an event alone), then updates.
  void wait(double limit);
  void updateNow();
  void update(bool inputReadable);
  void resume();
  void readInput(bool readable);
  void queue(const std::vector<TerminalKeyEvent>& events);
  bool deliver();
  void present();
  void presentNow();
  void send(std::string_view bytes);
  void flush();
  void dropStalledOutput();
  void writeOut(const std::string& bytes) const;
  void showTooSmall();
  void setUpColours();
  std::string restoreBytes() const;
  void keepLastScreen();
  void printLastScreen() const;

  Screen* screen_ = nullptr;
  KeyBuffer* keys_ = nullptr;
  SoundQueue* sound_ = nullptr;
  std::unique_ptr<AlsaAudio> audio_;  // null: the queue is played by the clock
  std::string silentBecause_;         // why no device could be had, when none could
  SilentSound silent_;
  TerminalKeyDecoder decoder_;
  double escSince_ = 0;  // when the decoder began to wait for the rest of a sequence
  // Keys decoded but not yet in the key buffer: a terminal delivers a paste
  // at once, faster than any keyboard, and none of it should be lost.
  std::deque<TerminalKeyEvent> waiting_;

  termios savedModes_{};
  // The terminal's output, on a description of its own that never blocks
  // (-1: none could be opened, and stdout's blocking writes are used): a
  // terminal that stops reading (flow control, a stalled link) must not
  // stop the game from taking a quit or a signal.
  int out_ = -1;
  // Bytes the terminal has not taken yet. While any wait, no new picture is
  // made, so this holds one picture at most and the bells rung meanwhile.
  std::string pending_;
  std::string bellBytes_;
  int wake_[2] = {-1, -1};
  void* term_ = nullptr;  // the ncurses SCREEN
  bool mute_ = false;
  bool lost_ = false;  // the terminal hung up: nothing more is written to it
  TerminalStyle style_;
  bool wrapsAtOnce_ = false;  // automatic margins without the delayed wrap

  // What the terminal shows, to send only the cells that changed.
  TerminalPicture shown_;
  bool shownValid_ = false;  // false: the terminal may hold anything
  bool tooSmall_ = false;    // the terminal shows the request to enlarge it
  std::string notice_;       // that request, as last sent
  PresentPolicy policy_;
  std::uint64_t passedVersion_ = 0;  // the screen's version at the last pass (pump)
  // SQ_NAIVE_HOST=1: present every pass and never wait (benchmarks only).
  bool naive_ = naiveHostRequested();
  LatencyLog latency_;  // SQ_LATENCY_LOG=FILE: key-to-picture times (benchmarks only)

  // The codes of the screen in force as last seen, text or graphics, for
  // printLastScreen: the screen model is gone by the time the host is.
  std::array<std::uint8_t, Screen::COLUMNS * Screen::GRAPHICS_ROWS> lastCodes_{};
  int lastRows_ = 0;  // 0: nothing seen yet
  std::uint64_t lastVersion_ = 0;
};

}  // namespace sq
