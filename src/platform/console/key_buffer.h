// The keyboard's type-ahead buffer: keys wait here, in the order pressed,
// until the program takes them. Filled by the hosts, emptied by pollKey and
// readLine, all on the game thread.
#pragma once
#include <array>
#include <cstddef>
#include <string>
#include <utility>

namespace sq {

// PC scan codes of the keys that give no character; such a key reaches the
// program as the two characters "\0" and its scan code.
namespace scan {
inline constexpr unsigned char F1 = 59, F10 = 68, F11 = 133, F12 = 134;
inline constexpr unsigned char HOME = 71, UP = 72, PAGE_UP = 73, LEFT = 75, RIGHT = 77, END = 79,
                               DOWN = 80, PAGE_DOWN = 81, INSERT = 82, DELETE_KEY = 83;
inline constexpr unsigned char CTRL_LEFT = 115, CTRL_RIGHT = 116, CTRL_END = 117, CTRL_HOME = 119;
}  // namespace scan

// The two-character text of a key without a character.
inline std::string extendedKey(unsigned char scanCode) { return std::string{'\0', static_cast<char>(scanCode)}; }

// The scan code that Alt with a letter or digit gives, or 0 when it has none.
unsigned char altScanCode(char letterOrDigit);

class KeyBuffer {
 public:
  // As many keys as the PC's own buffer holds; a key that finds it full is
  // dropped and the console rings the bell.
  static constexpr std::size_t CAPACITY = 15;

  // Adds a key (one character, or two for an extended key); false when the
  // buffer was full and the key was dropped.
  bool push(const std::string& key);
  // The oldest key, removed, or the empty text.
  std::string pop();
  bool empty() const { return count_ == 0; }
  std::size_t size() const { return count_; }
  void clear() { head_ = count_ = 0; }

  // Keys dropped since the last call, for the bell.
  int takeDropped() { return std::exchange(dropped_, 0); }

  // Ctrl+Break is not a key in the buffer: it is noticed at once.
  void requestBreak() { break_ = true; }
  bool takeBreak() { return std::exchange(break_, false); }

  // The player asked to leave (window closed, quit key, SIGTERM).
  void requestQuit() { quit_ = true; }
  bool quitRequested() const { return quit_; }

 private:
  std::array<std::string, CAPACITY> ring_;
  std::size_t head_ = 0, count_ = 0;
  int dropped_ = 0;
  bool break_ = false, quit_ = false;
};

}  // namespace sq
