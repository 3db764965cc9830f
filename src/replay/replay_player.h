// Plays a replay back: the recorded keys arrive at their moments, the program
// gets the recorded clock readings (so the same boards appear), and the
// outcome is compared with the recorded one.
#pragma once
#include <functional>
#include <string>

#include "platform/console.h"
#include "platform/headless/headless_host.h"
#include "platform/host.h"
#include "platform/key_buffer.h"
#include "platform/sound_queue.h"
#include "replay/replay_file.h"

namespace sq {

// Hands the recorded clock readings to the program, one per clockSeconds
// call, and notices the first place where the run leaves the recording.
class ReplayClock {
 public:
  ReplayClock(Console& con, const Replay& replay);
  const std::string& wentApart() const { return wentApart_; }
  std::size_t readingsLeft() const { return clocks_.size() - next_; }

 private:
  std::vector<const Replay::Event*> clocks_;
  std::size_t next_ = 0;
  std::string wentApart_;
};

struct ReplayVerdict {
  bool matches = false;
  std::string summary;  // one line for the player
};

// Compares how the replayed run ended with how the recorded one did.
// exitStatus is -1 when the run was stopped for want of keys.
ReplayVerdict judgeReplay(const Replay& replay, const Console& con, const ReplayClock& clock, int exitStatus,
                          std::size_t eventsLeft);

// Runs the program on the headless host as fast as the machine allows.
ReplayVerdict replayHeadless(const Replay& replay, const std::function<void(Console&)>& program);

// Wraps a real host: the screen is the real host's, the keys come from the
// replay in real time (scaled by speed). The viewer's own keys are ignored,
// except a quit, which ends the replay. At speed 1 the sound is the real
// host's; at any other speed the queue is played silently at that speed, so
// that the melody's wait shrinks with the keys and the game stays the same.
class ReplayHost : public Host {
 public:
  ReplayHost(Host& inner, const Replay& replay, double speed);
  std::size_t eventsLeft() const { return replay_.events.size() - next_; }

  void attach(Screen& screen, KeyBuffer& keys, SoundQueue& sound) override;
  void pump() override;
  void idle(double seconds) override;
  double timeOfDay() override { return inner_.timeOfDay(); }
  // The replay's own time, so that a wait lasts as it did when recorded.
  double steadySeconds() override { return elapsed(); }
  void bell() override { inner_.bell(); }
  void detach() override { inner_.detach(); }
  bool interactive() const override { return inner_.interactive(); }

 private:
  double elapsed() const;
  void skipClocks();

  Host& inner_;
  const Replay& replay_;
  double speed_;
  double start_ = 0;
  std::size_t next_ = 0;
  KeyBuffer viewerKeys_;
  KeyBuffer* keys_ = nullptr;
  SoundQueue* sound_ = nullptr;
  SoundQueue unheard_;  // handed to the real host when the replay plays its sound itself
  double soundPlayedTo_ = 0;  // replay seconds up to which the queue has been played
};

}  // namespace sq
