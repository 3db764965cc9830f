// --submit: the run sent to a hall of fame through the submit module; --live:
// a run the hall deals, its replay's lines sent as they are made.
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

// A live run through the module: dealt and its connection opened when made
// (open() says whether, why() why not), its lines handed on with send(), its
// verdict from finish(). A run never finished is closed as it goes.
class LiveLink {
 public:
  LiveLink(const std::string& url, const std::string& name, bool daily);
  ~LiveLink();
  LiveLink(const LiveLink&) = delete;
  LiveLink& operator=(const LiveLink&) = delete;
  bool open() const { return run_ != nullptr; }
  const std::string& why() const { return why_; }
  // The replay's board line the hall dealt: "board standard N" or "board daily DATE".
  const std::string& boardLine() const { return boardLine_; }
  // Never waits for the network.
  void send(const std::string& line);
  // Whether the outcome is known within `seconds`.
  bool settled(double seconds);
  // `ended`: the end line was sent. Verified means witnessed and stored.
  Submitted finish(bool ended);

 private:
  void* run_ = nullptr;
  void* line_ = nullptr;    // the module's entry points
  void* finish_ = nullptr;
  void* settled_ = nullptr;
  std::string why_, boardLine_;
};

// The name to submit under when none is given: the login name.
std::string defaultHallName();

}  // namespace sq
