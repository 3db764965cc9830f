// The hall's HTTP front door: an event-driven server (a few I/O threads, no
// thread held by a connection) that reads requests within limits and hands
// each whole request to a handler. What it holds against: slow clients (one
// deadline for a whole request, headers and body), header bombs (a byte and
// a line limit, 431), connection floods (a limit in all and per client
// address), ambiguous framing (400), and a port another process holds.
#pragma once
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/http/message.hpp>
#include <boost/beast/http/string_body.hpp>
#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace sq::hall {

struct FrontDoorLimits {
  int requestSeconds = 5;               // from the connection's first byte wait to the whole request read
  int writeSeconds = 10;                // an answer must be taken within this, and a second more a 32 KiB
  std::size_t headerBytes = 16 * 1024;  // the request line and every header line together
  std::size_t headerLines = 100;
  std::size_t bodyBytes = 256 * 1024;
  std::size_t connections = 16384;       // open at once in all
  std::size_t connectionsPerAddress = 64;
  int ioThreads = 0;                     // 0: one per core, at most 16
};

// A request as the handler sees it: header names in lower case.
struct HttpRequest {
  std::string method;
  std::string target;  // as sent: path and query
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
  std::string peer;  // the address the connection came from
  bool hasHeader(const std::string& lowerName) const;
  std::string header(const std::string& lowerName) const;  // the first such header, or ""
};

struct HttpResponse {
  int status = 200;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
  std::string note;       // for the log line only: the run stored, or why it was refused
  bool databaseError = false;  // for the metrics: the database failed this request
};

// The headers every answer of the hall carries, the front door's own
// refusals too: the page looks for X-Shimmerquestling-Hall to know a hall
// answers at its address.
void addHallHeaders(HttpResponse& response);

// Answers a request; `respond` may be called later from any thread (a
// submission is answered from the verification pool), exactly once.
using Respond = std::function<void(HttpResponse)>;
using Handler = std::function<void(HttpRequest, Respond)>;
// Seen once the headers are read and before the body is: an answer here
// (a rate limit, a length required) is sent without reading the body.
using Preflight = std::function<bool(const HttpRequest& headersOnly, HttpResponse& answer)>;
// Called with every answer sent or refusal made, for the log.
using Logger = std::function<void(const HttpRequest&, const HttpResponse&, double milliseconds)>;

// A request that asks to upgrade the connection (a WebSocket) at a target
// `wants` takes is handed over whole: its stream and its request. `keep`
// holds the connection's place among the connections (in all and per
// address) until it is let go.
struct Upgrade {
  std::function<bool(const std::string& target)> wants;
  std::function<void(boost::beast::tcp_stream stream, boost::beast::http::request<boost::beast::http::string_body> request,
                     std::shared_ptr<void> keep)>
      take;
};

class FrontDoor {
 public:
  FrontDoor(FrontDoorLimits limits, Handler handler, Preflight preflight, Logger logger);
  ~FrontDoor();
  // Binds the listening socket; false with a reason (the address is taken,
  // or cannot be used). Port 0: one the system picks (see port()).
  bool bind(const std::string& address, int port, std::string& why);
  int port() const;
  int ioThreads() const;
  // Set before run(): where upgraded connections go. Without it an upgrade
  // is an ordinary request.
  void setUpgrade(Upgrade upgrade);
  // Serves until stop(); returns on the caller's thread.
  void run();
  void stop();

  // Connections open now (for tests and health).
  std::size_t openConnections() const;

  struct State;  // the listener and what its connections share

 private:
  std::shared_ptr<State> state_;
};

}  // namespace sq::hall
