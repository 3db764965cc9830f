// Records a run into a replay file while the player plays.
#pragma once
#include <cstdio>
#include <functional>
#include <string>

#include "platform/console.h"
#include "replay/replay_file.h"

namespace sq {

class Recorder {
 public:
  // `now` gives the seconds since the start of the run (real or virtual).
  Recorder(std::string path, std::function<double()> now);
  ~Recorder();

  // Hooks into the console: every key, break, quit and clock reading from now on.
  void attach(Console& con);
  // Writes the end line and closes the file. Call once the run has ended.
  void finish(const Console& con, int exitStatus);

  // Empty while all is well; otherwise the one message about why the replay
  // could not be written (the game goes on regardless).
  const std::string& problem() const { return problem_; }
  const Replay& replay() const { return replay_; }

 private:
  void add(Replay::Event e);

  std::string path_;
  std::function<double()> now_;
  Replay replay_;
  std::FILE* file_ = nullptr;
  std::string problem_;
};

}  // namespace sq
