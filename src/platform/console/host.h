// What a back end provides to the console: it feeds input into the key
// buffer, shows the screen, plays the sound queue, tells the time and waits.
// Everything here runs on the game thread; only the audio callback (where a
// host has one) runs elsewhere, and it touches nothing but the SoundQueue.
#pragma once
#include "platform/console/clock.h"

namespace sq {

class Screen;
class KeyBuffer;
class SoundQueue;

class Host {
 public:
  virtual ~Host() = default;

  // Called once by the Console before anything else: the model to show and
  // to feed. The references stay valid for the Host's whole use.
  virtual void attach(Screen& screen, KeyBuffer& keys, SoundQueue& sound) = 0;

  // Called by the Console as it goes: from here on the host must not touch
  // the model (an audio device stops playing the queue). Hosts whose only
  // users of the model are their own calls need nothing here.
  virtual void detach() {}

  // Moves input that has arrived into the key buffer and shows the screen
  // if it changed and a refresh is due. Never waits.
  virtual void pump() = 0;

  // Waits until input arrives, the sound queue plays out, or about `seconds`
  // have passed, whichever is first; then pumps. Input and the end of the
  // sound end the wait at once; the time is an allowance a host may round up
  // a little to spare wake-ups (the terminal waits at least 3 ms), so a
  // caller that times something reads the clock rather than counting waits.
  // Used by every busy wait.
  virtual void idle(double seconds) = 0;

  // Seconds since local midnight, 0 to 86400.
  virtual double timeOfDay() = 0;

  // A clockSeconds reading of the program: the time of day in the console's
  // hundredths. Only a host that stands between the program and the clock
  // (the replay seam, which keeps or hands back the readings) has another.
  virtual float clockSeconds() { return clockReading(timeOfDay()); }

  // Seconds from a clock that neither stops nor jumps when the time of day
  // is set, for timing the console's waits: the machine's steady clock,
  // unless the host keeps time of its own.
  virtual double steadySeconds() { return monotonicSeconds(); }

  // Sounds the console bell (code 7, a refused key).
  virtual void bell() = 0;

  // False when keyboard input or screen output is redirected, in which case
  // the fatal failure report does not wait for a key.
  virtual bool interactive() const = 0;
};

}  // namespace sq
