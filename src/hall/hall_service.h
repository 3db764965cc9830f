// The hall's HTTP service: submissions verified before anything is stored,
// the boards, the replays, the health check and the page's own files, with
// the limits every request meets (body size, time, rate per address) and one
// log line per request.
#pragma once
#include <chrono>
#include <functional>
#include <string>

#include "hall/hall_rate.h"
#include "hall/hall_storage.h"
#include "verify/verifier.h"

namespace httplib {
class Server;
}

namespace sq::hall {

struct ServiceConfig {
  double submissionsPerMinute = 12;  // per client address and process; 0: no limit
  double submissionBurst = 6;
  double readsPerMinute = 600;
  double readBurst = 120;
  bool behindProxy = false;  // the client's address is the last one X-Forwarded-For names
  std::string webDir;        // the page's files, served at /; empty: no page
  int boardSize = 100;
  int requestSeconds = 5;    // how long a read or a write of a request may stall
};

// What the service answers, apart from HTTP: a status and its JSON body.
struct Reply {
  int status = 200;
  std::string body;
  std::string note;  // for the log line: the run stored or why it was refused
};

class HallService {
 public:
  using Now = std::function<std::chrono::system_clock::time_point()>;
  HallService(Storage& storage, ServiceConfig config, Now now = std::chrono::system_clock::now);

  // POST /api/runs.
  Reply submit(const std::string& contentType, const std::string& body);
  // Ranks a run the verifier passed (its replay's canonical hash given):
  // what a submission and a witnessed live run both end in.
  Reply rank(const Verdict& verdict, const std::string& replay, const std::string& hash, const std::string& name,
             bool witnessed);
  // GET /api/boards/standard/N (kind "standard", which "N") and
  // /api/boards/daily/DATE (kind "daily", which the date); `machine`: the
  // machine-paced runs' board (/api/boards/machine/...). Each run says
  // whether it was witnessed; `witnessedOnly` (?witnessed=1): the board's
  // witnessed list, each player's fastest witnessed run.
  Reply board(const std::string& kind, const std::string& which, bool machine = false, bool witnessedOnly = false);
  // GET /api/boards (or /api/boards/machine): today's daily board and the
  // standard boards that have runs, most played first.
  Reply boards(bool machine = false);
  // GET /api/boards/standard, the one list of every standard board there
  // was before boards were numbered: 410, naming where to look.
  Reply oldStandardBoard();
  // GET /api/health.
  Reply health();
  // The 409 for a run stored before.
  static Reply duplicate(std::int64_t original);

  // Puts the routes, limits, timeouts and the log on the server. The
  // socket's own options are set before it is bound: see configureSocket.
  void mount(httplib::Server& server);

 private:
  Storage& storage_;
  ServiceConfig config_;
  Now now_;
  RateLimit submissions_;
  RateLimit reads_;
};

// What the listening socket must have before it is bound (accepted
// connections inherit it): answers go out at once, rather than a small
// answer waiting for the client's delayed ACK (40 ms).
void configureSocket(httplib::Server& server);

}  // namespace sq::hall
