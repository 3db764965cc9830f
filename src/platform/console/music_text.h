// The music text of playMelody: notes and commands turned into tones.
#pragma once
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/console/sound_queue.h"

namespace sq {

// Settings that a music text changes and that last for the whole run.
struct MusicSettings {
  bool foreground = true;  // MF (the start value) or MB
  int tempo = 120;         // T: quarter notes per minute, 32-255
  int length = 4;          // L: 1 whole note ... 64
  int octave = 4;          // O: 0-6
  double articulation = 7.0 / 8.0;  // MN 7/8, ML 1, MS 3/4 of a note sounds
};

// The frequency of a note (0 = C ... 11 = B) in an octave 0-6: the octave-6
// value halved (6 - octave) times, a half rounding up.
int noteFrequency(int semitone, int octave);

// Turns a music text into tones, updating the settings as its commands say.
// Letters count in either case; blanks and tabs are ignored. Understood:
// A-G with # or + (sharp) or - (flat), an optional length and dots; N n
// (note 0-84, 0 a rest); P n (pause); O n, < and > (octave); L n; T n;
// MF, MB, MN, ML, MS. Anything else, or a number out of its range, gives
// nullopt and leaves the settings as they were.
std::optional<std::vector<Tone>> parseMusic(std::string_view text, MusicSettings& settings);

}  // namespace sq
