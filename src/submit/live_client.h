// A live run's connection (--live URL): the replay's lines sent to the hall
// over the run's WebSocket as the game hands them out, each answered by the
// hall, on a thread of its own so that the game never waits for the network.
// A connection that drops is opened again within the time the hall gives,
// and carries on from the lines the hall says it has.
#pragma once
#include <memory>
#include <string>

#include "submit/hall_client.h"

namespace sq {

class LiveConnection;

class LiveClient {
 public:
  // Opens the connection of the run `deal` names at URL (ws:// for http://,
  // wss:// for https://) and presents its token. Null, with `line` saying
  // why, when the hall does not take it.
  static std::unique_ptr<LiveClient> open(const std::string& url, const LiveDeal& deal, std::string& line);
  ~LiveClient();
  LiveClient(const LiveClient&) = delete;
  LiveClient& operator=(const LiveClient&) = delete;

  // One line of the replay, without its newline. Never waits: the line is
  // queued for the connection's thread.
  void send(std::string line);

  // Whether the run's outcome is known within `seconds`: the hall's verdict,
  // or that it cannot be had.
  bool settled(double seconds);

  struct Ending {
    bool witnessed = false;  // witnessed, ranked and stored by the hall
    std::string line;        // for the player: the rank, or why not witnessed
  };
  // The game is over: with `ended` the end line was sent and the hall's
  // verdict is awaited (through a resume if need be); without it the run
  // stopped short, and the connection is closed at once.
  Ending finish(bool ended);

 private:
  explicit LiveClient(std::unique_ptr<LiveConnection> connection);
  std::unique_ptr<LiveConnection> connection_;
};

}  // namespace sq
