// The pace of a run's keys: a person's hands on a keyboard, or a machine.
// Pure: it never refuses a run, it only says which list the run belongs on
// and the rule that decided. The figures and their sources are in
// docs/replay-format.md.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace sq {

struct PacedKey {
  double moment;       // seconds since the start of the run
  std::uint16_t code;  // which key: a character, or 0x100 + an extended key's scan code
};

struct Pace {
  bool machine = false;
  std::string rule;  // "press-rate", "metronome" (machine) or "hand-pace" (person)
  std::string reason;  // one line for people: where and why
};

// A held key repeats only after a first delay of at least this (the
// shortest common setting, less the host's lateness in handing it on).
inline constexpr double HOLD_FIRST_DELAY_MIN = 0.18;
// and then at least 10 times a second: the PC keyboard's default rate of
// 10.9 a second (a 92 ms period; a gamepad's held direction repeats so here
// too), with the host's lateness allowed. Common desktop settings repeat
// 25-50 times a second.
inline constexpr double HOLD_REPEAT_MAX = 0.1;
// Presses (keys that are no held key's repeat) in a row: this many gaps
// between presses may not average under 1/15 s.
inline constexpr int PRESS_RATE_GAPS = 10;
inline constexpr double PRESS_RATE_MIN_MEAN_GAP = 1.0 / 15;
// This many gaps between presses in a row may not all lie within a spread
// this narrow: a metronome's steady beat, not a hand.
inline constexpr int METRONOME_GAPS = 16;
inline constexpr double METRONOME_SPREAD = 0.012;

Pace classifyPace(const std::vector<PacedKey>& keys);

// Which keys are a held key's repeats: the same key again within
// HOLD_REPEAT_MAX, once the key before it was a repeat itself or came at
// least HOLD_FIRST_DELAY_MIN after the same key.
std::vector<bool> heldKeyRepeats(const std::vector<PacedKey>& keys);

}  // namespace sq
