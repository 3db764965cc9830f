// An opt-in record of how fast the picture follows the keyboard, for the
// benchmarks (bench/run). With SQ_LATENCY_LOG=FILE in the environment a host
// notes, for each key, when its input arrived, when the screen model was
// first seen changed after it, and when the picture showing that change was
// presented; and when the very first picture was presented. The record is
// written to FILE when the log is destroyed. Off, each call is one test of a
// flag, and nothing is allocated or written.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace sq {

// SQ_NAIVE_HOST=1 in the environment: the window and terminal hosts present
// every pass and never wait, as a deliberately naive host would. Only the
// benchmarks use it, to show what the idle and presenting policy buys.
bool naiveHostRequested();

class LatencyLog {
 public:
  // Reads SQ_LATENCY_LOG; off when it is unset or empty.
  LatencyLog();
  // Writes to `path`; off when it is empty.
  explicit LatencyLog(std::string path);
  ~LatencyLog();
  LatencyLog(const LatencyLog&) = delete;
  LatencyLog& operator=(const LatencyLog&) = delete;

  bool on() const { return on_; }

  // A key's input arrived at `when` (monotonicSeconds). A key whose change
  // was not yet seen when the next one arrives changed nothing; it is
  // counted, not timed.
  void keyArrived(double when) {
    if (on_) noteKey(when);
  }
  // The host looked at the screen model and found it at `version`; call
  // before taking new input, so a change is credited to keys that came before it.
  void screenSeen(std::uint64_t version) {
    if (on_ && version != seenVersion_) noteChange(version);
  }
  // A picture has just been presented (it reached the display or terminal).
  void presented() {
    if (on_) notePresent();
  }

  // The record as it would be written, for tests.
  std::string text() const;

 private:
  struct Key {
    double arrived = 0;
    double changed = -1;    // -1: not yet
    double presented = -1;  // -1: not yet
  };

  void noteKey(double when);
  void noteChange(std::uint64_t version);
  void notePresent();

  bool on_ = false;
  std::string path_;
  std::uint64_t seenVersion_ = 0;
  std::int64_t startedUnixNs_ = 0;
  std::int64_t firstPresentUnixNs_ = -1;
  double started_ = 0;
  double firstPresent_ = -1;
  int unchanged_ = 0;
  std::vector<Key> keys_;
};

}  // namespace sq
