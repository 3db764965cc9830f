// --submit: the run sent to a hall of fame through the submit module.
#pragma once
#include <string>

namespace sq {

struct Submitted {
  bool verified = false;  // the hall verified and stored the run
  std::string line;       // one line for the player: the verdict and the rank, or why not
};

// Sends the replay's text under `name` to the hall at `url`.
Submitted submitThroughModule(const std::string& url, const std::string& name, const std::string& replayText);

// Before the game: whether the hall at `url` would take `name` and answers
// now (verified true), or one line saying why not.
Submitted checkHallThroughModule(const std::string& url, const std::string& name);

// The name to submit under when none is given: the login name.
std::string defaultHallName();

}  // namespace sq
