// A test tool for the sound tests: plays through the real window host what
// the game plays, and prints how long the calls took.
//
//   sound_probe melody [--mute]   playMelody("MF cdegc"); prints its seconds
//   sound_probe tone [--mute]     playTone(800, 1); prints how long the call
//                                 took and when the queue had played out
//   sound_probe quiet-tone        the same after a second of silence, when
//                                 the audio thread has gone to sleep
#include <cstdio>
#include <iostream>
#include <memory>
#include <string>

#include "platform/console/clock.h"
#include "platform/console/console.h"
#include "platform/console/failure.h"
#include "platform/hosts/sdl/sdl_host.h"

int main(int argc, char** argv) {
  const std::string what = argc > 1 ? argv[1] : "";
  sq::WindowSettings settings;
  settings.scale = 1;
  settings.mute = argc > 2 && std::string(argv[2]) == "--mute";
  std::unique_ptr<sq::SdlHost> host;
  try {
    host = sq::SdlHost::open(settings);
  } catch (const sq::HostStop& stop) {
    std::cerr << "sound_probe: " << stop.reason << "\n";
    return 2;
  }
  sq::Console con(*host);
  // A moment of silence first, so the recording starts before the sound.
  con.pause(what == "quiet-tone" ? 1.0 : 0.2);
  const double start = sq::monotonicSeconds();
  if (what == "melody") {
    con.playMelody("MF cdegc");
    std::printf("melody %.4f\n", sq::monotonicSeconds() - start);
  } else if (what == "tone" || what == "quiet-tone") {
    con.playTone(800, 1);
    const double returned = sq::monotonicSeconds() - start;
    con.waitForSound();
    std::printf("returned %.4f played %.4f\n", returned, sq::monotonicSeconds() - start);
  } else {
    std::cerr << "usage: sound_probe melody|tone|quiet-tone [--mute]\n";
    return 2;
  }
  // Let the device play its last buffers before it closes.
  con.pause(0.2);
  return 0;
}
