// A live run's one long-lived connection: the WebSocket protocol (RFC 6455,
// from Boost.Beast) over a connection the hall's front door accepted and
// whose request asked to upgrade at /api/live/ID/events.
//
// The conversation, one text message each way at a time:
//   client: {"token": "..."}            first, so that the token is in no URL or log
//   hall:   {"run": ID, "lines": N, "state": "..."}   or an error, and the close
//   client: one line of the game's replay, as the game writes it, as it happens
//   hall:   {"ack": N}                   that line taken, N lines in all
//   hall:   {"ended": true, "witnessed": ..., ...}     the line that ended the run, and the close
// A resumed connection sends its lines from N on.
#pragma once
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/http/message.hpp>
#include <boost/beast/http/string_body.hpp>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "hall/live_hall.h"

namespace sq::hall {

// The run id a request's target names, when it is /api/live/ID/events.
std::optional<std::string> liveRunOfTarget(const std::string& target);

struct LiveSocketLimits {
  std::size_t messageBytes = 1024;  // a line of a replay is far shorter
  // A connection that says nothing (not even an answer to the hall's ping)
  // for this long is closed; a player may pause, but the game's socket answers pings.
  int idleSeconds = 60;
  // Where the line that ends a run is handled (the whole run verified, a
  // witnessed run stored): a pool of its own, so that the I/O threads never
  // wait on it and every other run's acknowledgement goes out at once.
  // Empty: on the I/O thread.
  std::function<void(std::function<void()>)> slowWork;
  // The hall's steady clock as the runs see it (a test may run it faster).
  std::function<SteadyTime()> clock = [] { return std::chrono::steady_clock::now(); };
};

// Takes over `stream`, whose request `upgrade` asks for a WebSocket at a
// live run's events (see liveRunOfTarget), and serves the run until the
// connection closes. Returns at once; the connection runs on the stream's executor.
// `keep` is held until the connection ends (the front door's place for it).
void serveLiveSocket(boost::beast::tcp_stream stream, boost::beast::http::request<boost::beast::http::string_body> upgrade,
                     LiveHall& hall, LiveSocketLimits limits = {}, std::shared_ptr<void> keep = nullptr);

}  // namespace sq::hall
