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

// A live run the hall dealt (POST api/live): what its connection needs.
struct LiveDeal {
  bool dealt = false;
  std::string line;       // why not, for the player, when not dealt
  std::string id, token;  // hexadecimal, checked
  std::string boardLine;  // the replay's board line the run must have: "board standard N" or "board daily DATE"
  std::string prefix;     // where the hall is mounted on its host, ending in '/'
  double resumeSeconds = 15;  // how long after a drop the run may be resumed
};

// Asks the hall at URL to deal a live run under `name`, on a standard board
// of its choice, or today's with `daily` (checkHall first: a name refused
// then is the hall's answer here). Never throws.
LiveDeal dealLiveRun(const std::string& url, const std::string& name, bool daily);

// Text from the network made safe for a terminal: control characters become '?'.
std::string printable(const std::string& text);

// A stored run's time and rank from the hall's answer to it (JSON):
// "41 s, rank 3 on standard board 4242".
std::string rankText(const std::string& answerJson);

}  // namespace sq
