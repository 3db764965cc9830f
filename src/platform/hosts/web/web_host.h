// The web page's host: the screen in force on a <canvas>, keys from the
// page's key-down events, the sound queue through the page's audio, the
// browser's clock. The game runs on the page's one thread; a wait gives the
// thread back to the browser (through Asyncify) until an event that matters.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "platform/console/host.h"
#include "platform/present/frame.h"
#include "platform/present/present_policy.h"

namespace sq {

class WebHost : public Host {
 public:
  WebHost();

  void attach(Screen& screen, KeyBuffer& keys, SoundQueue& sound) override;
  void detach() override;
  void pump() override;
  void idle(double seconds) override;
  void awaitEvent(double allowance) override;
  double timeOfDay() override;
  double steadySeconds() override;
  void bell() override;
  bool interactive() const override { return true; }

  // Keeps `flag` (the console's arrows-as-digits) set as the page's option
  // is, so the player's checkbox counts from the next key on.
  void followArrowsOption(bool& flag) { arrowsOption_ = &flag; }

 private:
  // Moves the page's key-down events into the buffer; the number taken.
  int takeKeys();
  // Gives the thread to the browser for up to `limit` seconds (less while
  // something sounds or a picture falls due), then takes what arrived and
  // shows what is due. True when input or a quit arrived.
  bool sleep(double limit);
  // Shows the frame when the presenting policy says it is due.
  void presentIfDue(double now);
  void present(double now);
  // Plays the sound queue on up to the page's clock (a little ahead, so the
  // page's audio never runs dry) and hands the samples to the page.
  void playSound(double now);

  double started_ = 0;  // the page clock at the start, seconds
  PresentPolicy policy_;
  Frame frame_;
  Frame shown_;                      // the picture on the canvas
  std::vector<std::uint32_t> rgba_;  // the frame as the canvas's RGBA bytes

  Screen* screen_ = nullptr;
  KeyBuffer* keys_ = nullptr;
  SoundQueue* sound_ = nullptr;

  std::uint64_t blinkCheckedVersion_ = 0;
  bool blinks_ = false;  // the screen's picture depends on the blink phase
  std::uint64_t presented_ = 0;
  bool* arrowsOption_ = nullptr;
  void mirrorText();
  std::uint64_t mirroredVersion_ = 0;
  std::string mirrored_;       // the rows of text the page was last given
  bool mirroredAsking_ = false;
  bool asking_ = false;  // what the page was last told of a line being typed

  int rate_ = 0;                    // the page's audio sample rate
  double soundStart_ = 0;           // page clock at sample 0 of the sound played
  std::int64_t samplesPlayed_ = 0;  // samples of the queue rendered since soundStart_
  bool wasQuiet_ = true;             // nothing sounded at the last call of playSound
  int bellLeft_ = 0;                // samples of the bell still to sound
  double bellPhase_ = 0;
  std::vector<float> samples_;
};

}  // namespace sq
