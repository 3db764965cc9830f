// The music text of playMelody, on arbitrary bytes.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "platform/console/music_text.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  sq::MusicSettings settings;
  const auto tones = sq::parseMusic(std::string_view(reinterpret_cast<const char*>(data), size), settings);
  if (!tones) return 0;
  for (const sq::Tone& t : *tones) {
    // Every tone is one the speaker can sound, for a time a queue can hold.
    if (!(t.seconds > 0 && t.seconds < 100) || (t.frequency != 0 && (t.frequency < 37 || t.frequency > 32767)))
      std::abort();
  }
  if (settings.octave < 0 || settings.octave > 6 || settings.tempo < 32 || settings.tempo > 255) std::abort();
  return 0;
}
