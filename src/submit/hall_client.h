// Sending a finished run to a hall of fame service (--submit URL) and
// saying what it answered: the verdict and the rank, or why not.
#pragma once
#include <string>

namespace sq {

struct SubmitOutcome {
  bool verified = false;  // the hall verified and stored the run
  std::string line;       // one line for the player, printable characters only
};

// POSTs the replay's text and the name to URL's api/runs (URL: http:// or
// https://, with the path the hall is served under). Never throws.
SubmitOutcome submitToHall(const std::string& url, const std::string& name, const std::string& replayText);

// Before a game is played for the hall: whether it would take the name (by
// the hall's own rules) and answers at URL's api/health. `verified` true
// when both hold; otherwise `line` says which does not. Never throws.
SubmitOutcome checkHall(const std::string& url, const std::string& name);

}  // namespace sq
