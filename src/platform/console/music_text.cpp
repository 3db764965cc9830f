/*
 * Turns a music text into a list of tones, each a frequency and a duration in seconds, with
 * frequency 0 for silence. The Reader hands over one upper-cased character or number at a time,
 * skipping blanks, and parseMusic picks the command by its letter. Commands change a working copy
 * of the settings that later notes in the same text use.
 */
#include "platform/console/music_text.h"

#include <cctype>
#include <algorithm>
#include <cmath>

namespace sq {

namespace {
constexpr int OCTAVE_6[12] = {4186, 4435, 4699, 4978, 5274, 5588, 5920, 6272, 6645, 7040, 7459, 7902};
// Semitone of each letter A..G within its octave, C being 0.
constexpr int LETTER_SEMITONE[7] = {9, 11, 0, 2, 4, 5, 7};

class Reader {
 public:
  explicit Reader(std::string_view s) : s_(s) {}
  // The next character that is not a blank or tab, upper-cased; '\0' at the end.
  char peek() {
    while (i_ < s_.size() && (s_[i_] == ' ' || s_[i_] == '\t')) ++i_;
    return i_ < s_.size() ? static_cast<char>(std::toupper(static_cast<unsigned char>(s_[i_]))) : '\0';
  }
  char next() {
    const char c = peek();
    if (c) ++i_;
    return c;
  }
  // A whole number that follows, if one does.
  std::optional<int> number() {
    // Since peek skips blanks between digits too, "1 6" reads as 16.
    if (!std::isdigit(static_cast<unsigned char>(peek()))) return std::nullopt;
    long v = 0;
    while (std::isdigit(static_cast<unsigned char>(peek()))) {
      v = v * 10 + (next() - '0');
      if (v > 100000) v = 100000;  // any such number is out of range anyway
    }
    return static_cast<int>(v);
  }

 private:
  std::string_view s_;
  std::size_t i_ = 0;
};
}  // namespace

// Octave 2 divides by 16, so A there is 7040 / 16 = 440; E in octave 4 is 5274 / 4 = 1318.5, which
// becomes 1319.
int noteFrequency(int semitone, int octave) {
  return static_cast<int>(std::floor(OCTAVE_6[semitone] / std::ldexp(1.0, 6 - octave) + 0.5));
}

std::optional<std::vector<Tone>> parseMusic(std::string_view text, MusicSettings& settings) {
  MusicSettings s = settings;
  std::vector<Tone> tones;
  Reader r(text);
  auto inRange = [](std::optional<int> v, int lo, int hi) { return v && *v >= lo && *v <= hi; };
  // One note (frequency 0: a pause) of 1/length of a whole note, with its dots.
  auto addNote = [&](int frequency, int length, int dots) {
    // A whole note is four quarters, 240 / tempo seconds. At tempo 120 a length of 4 lasts 0.5 s;
    // one dot makes it 0.75 and a second 0.875, as each dot adds half of the one before.
    double seconds = 240.0 / (s.tempo * length);
    double extra = seconds / 2;
    for (int d = 0; d < dots; ++d, extra /= 2) seconds += extra;
    if (frequency == 0) {
      tones.push_back({0, seconds});
    } else {
      tones.push_back({frequency, seconds * s.articulation});
      // The silent remainder keeps the note's full duration: 0.5 s at 7/8 is 0.4375 s of sound and
      // 0.0625 s of rest. At articulation 1 there is none, so notes join.
      if (s.articulation < 1) tones.push_back({0, seconds * (1 - s.articulation)});
    }
  };
  auto dots = [&] {
    int n = 0;
    while (r.peek() == '.') {
      r.next();
      ++n;
    }
    return n;
  };

  for (char c = r.next(); c; c = r.next()) {
    if (c >= 'A' && c <= 'G') {
      int semitone = LETTER_SEMITONE[c - 'A'];
      int octave = s.octave;
      if (r.peek() == '#' || r.peek() == '+') {
        r.next();
        ++semitone;
      } else if (r.peek() == '-') {
        r.next();
        --semitone;
      }
      // A flat C becomes B of the octave below and a sharp B becomes C of the octave above. The
      // octave check has to follow, as this can leave 0-6 even though s.octave never does.
      if (semitone < 0) semitone += 12, --octave;
      if (semitone > 11) semitone -= 12, ++octave;
      if (octave < 0 || octave > 6) return std::nullopt;
      int length = s.length;
      if (const auto n = r.number()) {
        if (!inRange(n, 1, 64)) return std::nullopt;
        length = *n;
      }
      addNote(noteFrequency(semitone, octave), length, dots());
    } else if (c == 'N') {
      const auto n = r.number();
      if (!inRange(n, 0, 84)) return std::nullopt;
      // Notes count from 1 at C of octave 0: 34 gives semitone 9 of octave 2, and 84 gives B of
      // octave 6.
      addNote(*n == 0 ? 0 : noteFrequency((*n - 1) % 12, (*n - 1) / 12), s.length, dots());
    } else if (c == 'P') {
      const auto n = r.number();
      if (!inRange(n, 1, 64)) return std::nullopt;
      addNote(0, *n, dots());
    } else if (c == 'O') {
      const auto n = r.number();
      if (!inRange(n, 0, 6)) return std::nullopt;
      s.octave = *n;
    } else if (c == '<' || c == '>') {
      // Steps past either end stay at 0 or 6, whereas O with such a number rejects the text.
      s.octave = c == '<' ? std::max(0, s.octave - 1) : std::min(6, s.octave + 1);
    } else if (c == 'L') {
      const auto n = r.number();
      if (!inRange(n, 1, 64)) return std::nullopt;
      s.length = *n;
    } else if (c == 'T') {
      const auto n = r.number();
      if (!inRange(n, 32, 255)) return std::nullopt;
      s.tempo = *n;
    } else if (c == 'M') {
      switch (r.next()) {
        case 'F': s.foreground = true; break;
        case 'B': s.foreground = false; break;
        case 'N': s.articulation = 7.0 / 8.0; break;
        case 'L': s.articulation = 1.0; break;
        case 'S': s.articulation = 3.0 / 4.0; break;
        default: return std::nullopt;
      }
    } else {
      return std::nullopt;
    }
  }
  // Reached only when the whole text was understood, so a rejected text changes no setting.
  settings = s;
  return tones;
}

}  // namespace sq
