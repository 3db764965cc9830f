/*
 * Maps Alt keys to scan codes and keeps waiting keys in a ring: head_ is the oldest, and a new key
 * goes count_ slots after it, modulo CAPACITY.
 */
#include "platform/console/key_buffer.h"


namespace sq {

unsigned char altScanCode(char c) {
  // Alt+letter gives the letter key's scan code; Alt+1..9, 0 give 120..129.
  static const char* const QWERTY = "qwertyuiop\0\0\0\0asdfghjkl\0\0\0\0\0zxcvbnm";
  if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  if (c >= 'a' && c <= 'z') {
    // The index plus 16 is the scan code; the nulls pad the gaps between letter rows, so q gives
    // 16, a 30 and z 44.
    for (int i = 0; i < 35; ++i)
      if (QWERTY[i] == c) return static_cast<unsigned char>(16 + i);
  }
  if (c >= '1' && c <= '9') return static_cast<unsigned char>(120 + (c - '1'));
  if (c == '0') return 129;
  return 0;
}

bool KeyBuffer::push(const std::string& key) {
  if (count_ == CAPACITY) {
    ++dropped_;
    return false;
  }
  ring_[(head_ + count_) % CAPACITY] = key;
  ++count_;
  return true;
}

std::string KeyBuffer::pop() {
  if (count_ == 0) return {};
  std::string key = std::move(ring_[head_]);
  head_ = (head_ + 1) % CAPACITY;
  --count_;
  return key;
}

}  // namespace sq
