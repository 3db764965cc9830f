// The hall's live runs, apart from any connection: dealing a run, taking a
// connection's lines for it, a connection lost and resumed, and the end of
// a run (a witnessed run ranked at once). Every live run is a row in the
// database, so that each hall on it knows the run's id and whose it is; the
// lines and the offsets live in the process that dealt the run, and a
// connection to another process is sent to that one (see docs/hall.md).
#pragma once
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "hall/hall_names.h"
#include "hall/hall_service.h"
#include "hall/hall_storage.h"
#include "hall/live_run.h"

namespace sq::hall {

struct LiveConfig {
  LiveRules rules;
  std::string owner;           // this process's name among the halls on one database
  std::size_t maxRuns = 20000; // live runs held at once; a deal past it is 503
  double keepEndedSeconds = 60; // an ended run is still answered (its outcome) this long
  // Where a standard board comes from: the system's random source (a test
  // may name the board it has a run for).
  std::function<DealtBoard()> dealStandard = dealStandardBoard;
};

class LiveHall {
 public:
  using Now = std::function<std::chrono::system_clock::time_point()>;
  LiveHall(Storage& storage, HallService& service, LiveConfig config, Now now = std::chrono::system_clock::now);

  // POST /api/live, {"name": "...", "board": "standard" or "daily"}: a run
  // dealt, {id, board, token, deadline, ...}. The token is in this answer only.
  Reply deal(const std::string& body, SteadyTime at);

  // A connection for run `id` presents `token`.
  struct Opened {
    int status = 0;          // 0: the connection carries the run; else an HTTP status
    std::uint64_t connection = 0;  // the connection's number: its lines name it
    std::size_t lines = 0;   // lines taken so far: a resuming client sends from here
    std::string body;        // the refusal's JSON, or the greeting
  };
  Opened open(const std::string& id, const std::string& token, SteadyTime at);
  // One line from connection `connection`: the acknowledgement to send, JSON.
  // `ended` is set once the run is over (the answer says how it ended).
  std::string line(const std::string& id, std::uint64_t connection, const std::string& text, SteadyTime at, bool& ended);
  // Connection `connection` closed, or was lost.
  void closed(const std::string& id, std::uint64_t connection, SteadyTime at);
  // Ends runs past their deadlines and forgets ended ones; call often (each second).
  void sweep(SteadyTime now);
  std::size_t held() const;

 private:
  struct Entry {
    std::mutex mutex;
    LiveRun run;
    NameCheck name;                // the player, as the deal checked the name
    std::uint64_t connection = 0;  // the connection that carries it now; 0: none
    bool recorded = false;         // its end is in the database
    std::string outcome;           // the end's JSON, once over
    SteadyTime endedAt;            // when the hall saw it over
    Entry(LiveRun r, NameCheck n) : run(std::move(r)), name(std::move(n)) {}
  };
  std::shared_ptr<Entry> find(const std::string& id);
  // Once the run is over: its end recorded, a witnessed run ranked; the end's JSON.
  const std::string& settle(Entry& e, SteadyTime at);

  Storage& storage_;
  HallService& service_;
  LiveConfig config_;
  Now now_;
  mutable std::mutex mutex_;
  std::map<std::string, std::shared_ptr<Entry>> runs_;
  std::uint64_t connections_ = 0;
};

}  // namespace sq::hall
