// The hall's HTTP service: submissions verified before anything is stored,
// the boards, the replays, the health check and the page's own files, with
// the limits every request meets (body size, time, rate per address) and one
// log line per request.
#pragma once
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "hall/hall_metrics.h"
#include "hall/hall_frontdoor.h"
#include "hall/hall_names.h"
#include "hall/hall_pool.h"
#include "hall/hall_proxy.h"
#include "hall/hall_rate.h"
#include "hall/hall_storage.h"
#include "hall/hall_web.h"
#include "verify/verifier.h"

namespace sq::hall {

struct ServiceConfig {
  double submissionsPerMinute = 12;  // per client address and process; 0: no limit
  double submissionBurst = 6;
  double readsPerMinute = 600;
  double readBurst = 120;
  TrustedProxies trustedProxies;  // peers whose X-Forwarded-For names the client
  std::string webDir;        // the page's files, served at /; empty: no page
  int boardSize = 100;
  int requestSeconds = 5;    // how long a whole request may take to arrive
  unsigned verifyThreads = 0;     // 0: one per core
  std::size_t verifyQueue = 0;    // submissions waiting for a verifier; 0: four per verifier
};

// How long a board answer kept ready may lag a run stored by another
// process on the same database (a run stored by this process, and a run or
// name hidden or shown by any process, shows at once).
inline constexpr std::chrono::milliseconds BOARD_STALENESS{1000};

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
  Reply rank(const Verdict& verdict, const std::string& replay, const std::string& hash, const NameCheck& name,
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

  // The front door's three hooks: every whole request, each request's
  // headers before its body is read (the rate limits), and the log line.
  void handle(HttpRequest request, Respond respond);
  // POST /api/live: set once, before serving (the live runs use this service to rank).
  void setLiveDeal(std::function<Reply(const std::string& body)> deal) { liveDeal_ = std::move(deal); }
  bool preflight(const HttpRequest& request, HttpResponse& answer);
  void log(const HttpRequest& request, const HttpResponse& response, double milliseconds);
  std::string clientAddress(const HttpRequest& request) const;

  HallMetrics& metrics() { return metrics_; }

 private:
  struct ReadyBoard {
    std::shared_ptr<const std::string> body, gzip;  // the answer, and its gzip form
    std::string etag;
    std::chrono::steady_clock::time_point built;
    unsigned long generation = 0;
    std::int64_t stamp = 0;  // the boards' stamp it was built at
  };
  HttpResponse boardAnswer(const std::string& kind, const std::string& which, bool machine, const HttpRequest& request);
  void routeOthers(const HttpRequest& request, const std::string& path, Respond& respond);

  Storage& storage_;
  std::function<Reply(const std::string& body)> liveDeal_;
  ServiceConfig config_;
  Now now_;
  RateLimit submissions_;
  RateLimit reads_;
  HallMetrics metrics_;
  std::unique_ptr<WebFolder> web_;
  std::mutex boardsMutex_;
  std::map<std::string, ReadyBoard> boards_;
  std::map<std::string, unsigned long> boardGenerations_;  // moved on by each run this process stores
  std::mutex writeMutex_;
  std::string writeFailure_;  // the last write's error while writes fail; empty once one succeeds
  WorkPool verifiers_;
};

}  // namespace sq::hall
