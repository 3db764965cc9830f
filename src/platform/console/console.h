// The console: every screen, keyboard, line-input, sound, clock, random and
// program-end operation the game calls. It composes the screen model, the key
// buffer, the line editor, the sound queue and the random generator, and
// reaches the outside world only through its Host.
//
// Operations that cannot do their work throw Failure; endProgram and the
// other ends throw ProgramEnd. Game code never catches either, except the
// best-times step, which catches Failure.
#pragma once
#include <memory>
#include <string>
#include <string_view>

#include "platform/console/failure.h"
#include "platform/console/host.h"
#include "platform/console/key_buffer.h"
#include "platform/console/music_text.h"
#include "platform/console/random.h"
#include "platform/console/screen.h"
#include "platform/console/sound_queue.h"

namespace sq {

// The kind of reply readLine returns.
struct TextKind {};
struct NumberKind {};
inline constexpr TextKind KIND_TEXT{};
inline constexpr NumberKind KIND_NUMBER{};

// Whether readLine shows "? " after its prompt.
enum class QuestionMark : bool { hidden = false, shown = true };
inline constexpr QuestionMark QUESTION_MARK = QuestionMark::shown;
inline constexpr QuestionMark NO_QUESTION_MARK = QuestionMark::hidden;

class Console {
 public:
  explicit Console(Host& host);
  ~Console();
  Console(const Console&) = delete;
  Console& operator=(const Console&) = delete;

  // --- Screen ---
  // TEXT_80x25 or GRAPHICS_640x480; switching clears the new screen.
  void setScreenMode(ScreenMode mode);
  // Blanks the whole screen, the last row included; cursor to row 1, column 1.
  void clearScreen();
  // Foreground only (the background in force stays), or both (text screen only).
  void setColours(int foreground);
  void setColours(int foreground, int background);
  // Row 1 to the last row (25 or 30), column 1-80.
  void moveCursor(int row, int column);
  // Writes text at the cursor; ends the line first when it does not fit.
  void writeText(std::string_view text, LineEnd lineEnd = LineEnd::stay);
  // Writes the value in the console number format and one blank, as one text.
  void writeNumber(float value, LineEnd lineEnd = LineEnd::stay);
  // Blanks up to column ((column - 1) mod 80) + 1, on a new line when past it.
  void tabTo(int column);
  // The one-character text of a code 0-255.
  static std::string charText(int code);
  // Colour 0-15 of the pixel nearest (x, y); -1 off the screen. Graphics only.
  int readPixel(float x, float y);

  // --- Keyboard ---
  // The next key from the buffer (one or two characters), or "" at once.
  std::string pollKey();
  // Prompted line input; returns only a reply that converts.
  std::string readLine(std::string_view prompt, QuestionMark questionMark, TextKind);
  float readLine(std::string_view prompt, QuestionMark questionMark, NumberKind);

  // --- Sound ---
  // Queues the music text's notes; with foreground music, waits until played.
  void playMelody(std::string_view music);
  // Frequency 0 or 37-32767 Hz for duration/18.2 s (0-65535 ticks); 0 ticks stops all sound.
  void playTone(int frequency, float duration);

  // --- Clock and random numbers ---
  // Seconds since midnight, in hundredths.
  float clockSeconds();
  void seedRandom(double value);
  // Starts the sequence at a given 24-bit state, as a seed from a clock never could.
  void seedRandomState(std::uint32_t state);
  // Next number of the sequence, 0 <= n < 1.
  float nextRandom();

  // --- Program end ---
  // Stops the sound, brings back the text screen if another is in force, and
  // ends the program with exit code 0.
  [[noreturn]] void endProgram();
  // Shows a failure that nobody handled and ends the program with exit status 1.
  [[noreturn]] void reportFatalFailure(const Failure& failure);

  // Waits (pumping input) until the sound queue has played out.
  void waitForSound();
  // Waits about the given seconds, pumping input.
  void pause(double seconds);

  // When set, pollKey gives the arrow keys as the digits 8, 4, 6 and 2, for
  // keyboards without a keypad; line input still edits with them.
  bool arrowsAsDigits = false;

  Screen& screen() { return *screen_; }
  const Screen& screen() const { return *screen_; }
  KeyBuffer& keys() { return keys_; }
  SoundQueue& sound() { return sound_; }
  Host& host() { return host_; }
  const Random& random() const { return random_; }

 private:
  template <class Reply, class Convert>
  Reply readReply(std::string_view prompt, QuestionMark questionMark, Convert convert);
  std::string editLine();
  [[noreturn]] void breakProgram();
  std::string waitForKey();
  void pump();
  // Inside a wait of an operation: the bells for dropped keys and the quit,
  // without the host's pump (no pass of the game).
  void checkWithinWait();
  void write(std::string_view text, LineEnd lineEnd = LineEnd::stay);

  Host& host_;
  std::unique_ptr<Screen> screen_;
  KeyBuffer keys_;
  SoundQueue sound_;
  MusicSettings music_;
  Random random_;
};

}  // namespace sq
