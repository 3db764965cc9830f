#include "hall/hall_service.h"

#include <httplib.h>

#include <cstdio>
#include <iostream>
#include <mutex>
#include <nlohmann/json.hpp>

#include "hall/hall_dates.h"
#include "hall/hall_names.h"
#include "hall/hall_replays.h"
#include "hall/hall_request.h"
#include "replay/replay_file.h"
#include "verify/sha256.h"
#include "verify/verifier.h"

namespace sq::hall {
namespace {

using json = nlohmann::json;

// JSON text that never throws: a byte that is not UTF-8 (a path, say) is
// shown as U+FFFD.
std::string text(const json& j) { return j.dump(-1, ' ', false, json::error_handler_t::replace); }

Reply refusal(int status, const std::string& error, const std::string& message) {
  return {status, text({{"error", error}, {"message", message}}), error};
}

// A submission's refusal says too that the run was not taken.
Reply notTaken(int status, const std::string& error, const std::string& message) {
  return {status, text({{"verified", false}, {"error", error}, {"message", message}}), error};
}

// The pace a board path names: people's boards, or the machine boards
// under /api/boards/machine/.
std::string paceName(bool machine) { return machine ? MACHINE_PACE : PERSON_PACE; }

std::string boardsPath(const std::string& pace) {
  return pace == MACHINE_PACE ? "/api/boards/machine" : "/api/boards";
}

std::string replayLink(std::int64_t id) { return "/api/runs/" + std::to_string(id); }

// --- The log: one JSON line per request on standard output. ---

struct RequestMoment {
  std::chrono::steady_clock::time_point start;
  bool set = false;
};
thread_local RequestMoment requestMoment;
thread_local std::string requestNote;
std::mutex logMutex;

std::string clientAddress(const httplib::Request& req, bool behindProxy) {
  if (behindProxy && req.has_header("X-Forwarded-For")) {
    // The proxy appends the address it saw: the last entry is the one it vouches for.
    std::string chain = req.get_header_value("X-Forwarded-For");
    const std::size_t comma = chain.rfind(',');
    std::string last = comma == std::string::npos ? chain : chain.substr(comma + 1);
    last.erase(0, last.find_first_not_of(' '));
    last.erase(last.find_last_not_of(' ') + 1);
    if (!last.empty()) return last;
  }
  return req.remote_addr;
}

void setReply(httplib::Response& res, const Reply& r) {
  res.status = r.status;
  res.set_content(r.body, "application/json; charset=utf-8");
  requestNote = r.note;
}

}  // namespace

HallService::HallService(Storage& storage, ServiceConfig config, Now now)
    : storage_(storage),
      config_(std::move(config)),
      now_(std::move(now)),
      submissions_(config_.submissionsPerMinute, config_.submissionBurst),
      reads_(config_.readsPerMinute, config_.readBurst) {}

Reply HallService::submit(const std::string& contentType, const std::string& body) {
  const Submission s = parseSubmission(contentType, body);
  if (s.status) return notTaken(s.status, s.error, s.message);
  const NameCheck name = checkName(s.name);
  if (!name.rule.empty()) return notTaken(422, name.rule, name.message);

  // Two submissions of one run are one run, however its file was laid out:
  // the hash is taken over the replay as the reader understood it.
  const ReplayParse parsed = parseReplay(s.replay);
  std::string hash;
  if (parsed.replay) {
    hash = sha256Hex(formatReplay(*parsed.replay));
    if (const std::optional<std::int64_t> original = storage_.replayId(hash)) return duplicate(*original);
  }
  // Only the games the hall ranks are played at all: a custom world is
  // refused by its first keys, before it can cost the verifier anything.
  VerifyLimits limits = defaultVerifyLimits();
  limits.rankedGamesOnly = true;
  const Verdict v = verifyReplay(s.replay, limits);
  if (!v.verified) {
    // A game no list ranks is not a failed verification: it is said as such.
    const std::string error = v.rule == "not-ranked" ? "not-ranked" : "verification";
    return {422, text({{"verified", false}, {"error", error}, {"message", v.reason}, {"rule", v.rule}}),
            "verification:" + v.rule};
  }
  return rank(v, s.replay, hash, name.name, false);
}

Reply HallService::rank(const Verdict& v, const std::string& replay, const std::string& hash, const std::string& name,
                        bool witnessed) {
  const ReplayParse parsed = parseReplay(replay);
  if (!v.timeSeconds || !parsed.replay || (!v.dailyDate && !v.standardBoard))
    return notTaken(422, "not-ranked", "only a finished standard game is ranked in the hall");
  // A replay the project ships is anyone's to send, at any pace and with
  // its moments moved: its keys rank nowhere.
  if (const std::optional<std::string> shipped = shippedReplay(v.keysDigest))
    return notTaken(422, "shipped-run",
                    "this run is " + *shipped + ", a replay that comes with the game for anyone to watch; it ranks nowhere");
  const auto now = now_();
  if (v.dailyDate) {
    const std::optional<std::chrono::sys_days> day = parseDate(*v.dailyDate);
    const std::string window = day ? dailyWindow(*day, now) : "date-future";
    if (window == "date-future") return notTaken(422, window, "the daily board of " + *v.dailyDate + " has not begun");
    if (!window.empty())
      return notTaken(422, window,
                     "the daily board of " + *v.dailyDate + " is closed: a daily board takes runs for " +
                         std::to_string(DAILY_DAYS_BACK) + " days");
  }

  RunRecord run;
  run.board = v.dailyDate ? dailyBoardKey(*v.dailyDate) : standardBoardKey(*v.standardBoard);
  run.pace = v.pace == MACHINE_PACE ? MACHINE_PACE : PERSON_PACE;
  run.name = name;
  run.timeSeconds = *v.timeSeconds;
  run.keys = static_cast<std::int64_t>(v.keys);
  run.submittedAt = formatTime(now);
  run.replay = replay;
  run.replayHash = hash;
  run.keysDigest = v.keysDigest;
  run.keyMoments = v.keyMoments;
  run.witnessed = witnessed;
  const Stored stored = storage_.store(run);
  if (stored.duplicate) return duplicate(stored.original);
  if (stored.copy)
    return {409,
            text({{"verified", false},
                  {"error", "copy"},
                  {"original", stored.original},
                  {"message", "this run is a copy of run " + std::to_string(stored.original) +
                                  ": the same keys at the same moments on the same board"}}),
            "copy:" + std::to_string(stored.original)};
  const std::string path = v.dailyDate ? boardsPath(run.pace) + "/daily/" + *v.dailyDate
                                       : boardsPath(run.pace) + "/standard/" + std::to_string(*v.standardBoard);
  json j = {{"verified", true},
            {"id", stored.id},
            {"board", v.dailyDate ? *v.dailyDate : std::string("standard")},
            {"boardPath", path},
            {"pace", run.pace},
            {"paceRule", v.paceRule},
            {"name", run.name},
            {"time", run.timeSeconds},
            {"keys", run.keys},
            {"listed", stored.listed},
            {"rank", stored.rank},
            {"witnessed", witnessed},
            {"best", {{"id", stored.bestId}, {"time", stored.bestTime}}},
            {"replay", replayLink(stored.id)}};
  if (v.standardBoard) {
    j["boardNumber"] = *v.standardBoard;
    j["play"] = "?board=" + std::to_string(*v.standardBoard);
  } else {
    j["play"] = "?daily=" + *v.dailyDate;
  }
  if (witnessed) j["witnessedRank"] = stored.witnessedRank;
  if (run.pace == MACHINE_PACE)
    j["message"] = "played at a machine's pace (" + v.paceRule +
                   "): ranked on the machine boards, apart from people's";
  return {201, text(j), "stored:" + std::to_string(stored.id) + ":" + run.pace};
}

Reply HallService::duplicate(std::int64_t original) {
  return {409,
          text({{"verified", false},
                {"error", "duplicate"},
                {"original", original},
                {"message", "this run is already in the hall"}}),
          "duplicate:" + std::to_string(original)};
}

Reply HallService::board(const std::string& kind, const std::string& which, bool machine, bool witnessedOnly) {
  const std::string pace = paceName(machine);
  json answer = {{"kind", kind}, {"pace", pace}, {"witnessedOnly", witnessedOnly}};
  std::string key;
  if (kind == "daily") {
    if (!parseDate(which)) return refusal(400, "date", "a daily board is named by its date, YYYY-MM-DD");
    key = dailyBoardKey(which);
    answer["board"] = which;
    answer["play"] = "?daily=" + which;
  } else {
    const std::optional<int> n = parseBoardNumber(which);  // as a replay and --board write it
    if (!n) return refusal(400, "board", "a standard board is named by its number, 0 to 65535");
    key = standardBoardKey(*n);
    answer["board"] = *n;
    answer["play"] = "?board=" + std::to_string(*n);
  }
  json runs = json::array();
  for (const BoardRow& row : storage_.board(key, pace, config_.boardSize, witnessedOnly)) {
    runs.push_back({{"rank", row.rank},
                    {"id", row.id},
                    {"name", row.name},
                    {"time", row.timeSeconds},
                    {"date", row.submittedAt.substr(0, 10)},
                    {"witnessed", row.witnessed},
                    {"replay", replayLink(row.id)}});
  }
  answer["runs"] = runs;
  return {200, text(answer), ""};
}

Reply HallService::boards(bool machine) {
  const std::string pace = paceName(machine);
  const std::string today = formatTime(now_()).substr(0, 10);
  json standard = json::array();
  for (const BoardSummary& b : storage_.standardBoards(pace, config_.boardSize)) {
    standard.push_back({{"board", b.number},
                        {"runs", b.runs},
                        {"players", b.players},
                        {"best", b.bestTime},
                        {"path", boardsPath(pace) + "/standard/" + std::to_string(b.number)},
                        {"play", "?board=" + std::to_string(b.number)}});
  }
  json answer = {{"pace", pace},
                 {"daily", {{"board", today}, {"path", boardsPath(pace) + "/daily/" + today}, {"play", "?daily=" + today}}},
                 {"standard", standard}};
  return {200, text(answer), ""};
}

Reply HallService::oldStandardBoard() {
  return {410,
          text({{"error", "gone"},
                {"message", "standard games are ranked per board now: the boards that have runs are listed at "
                            "/api/boards, most played first, and each board's runs are at /api/boards/standard/N"},
                {"boards", "/api/boards"}}),
          ""};
}

Reply HallService::health() {
  try {
    const int schema = storage_.schemaVersion();
    return {200, text({{"status", "ok"}, {"database", storage_.kind()}, {"schema", schema}}), ""};
  } catch (const StorageError& e) {
    return {503, text({{"status", "unavailable"}, {"database", storage_.kind()}, {"message", e.what()}}), ""};
  }
}

void configureSocket(httplib::Server& server) { server.set_tcp_nodelay(true); }

void HallService::mount(httplib::Server& server) {
  server.set_payload_max_length(BODY_LIMIT);
  server.set_read_timeout(config_.requestSeconds, 0);
  server.set_write_timeout(config_.requestSeconds, 0);
  // A connection keeps its thread while it is kept alive: briefly, and for a
  // few requests, so that waiting connections get their turn.
  server.set_keep_alive_timeout(2);
  server.set_keep_alive_max_count(10);
  // Every answer says the hall is here, the page's files too: the page asks
  // for its own address (which any static host serves) and looks for this,
  // so that without the hall it never requests a path that is not there.
  server.set_default_headers({{"X-Content-Type-Options", "nosniff"}, {"X-Shimmerquestling-Hall", "api/"}});
  if (!config_.webDir.empty()) {
    server.set_file_extension_and_mimetype_mapping("wasm", "application/wasm");
    server.set_file_extension_and_mimetype_mapping("js", "text/javascript");
    if (!server.set_mount_point("/", config_.webDir))
      throw StorageError("the page's folder " + config_.webDir + " cannot be served");
  }

  // Before the body is read: the rate limits, and what a submission must say
  // of its body for it to be read at all.
  server.set_pre_routing_handler([this](const httplib::Request& req, httplib::Response& res) {
    requestMoment = {std::chrono::steady_clock::now(), true};
    requestNote.clear();
    if (!req.path.starts_with("/api/") || req.path == "/api/health") return httplib::Server::HandlerResponse::Unhandled;
    const bool submission = req.method == "POST";
    const int wait = (submission ? submissions_ : reads_).take(clientAddress(req, config_.behindProxy));
    if (wait > 0) {
      setReply(res, refusal(429, "rate-limit", "too many requests from this address; try again in " +
                                                   std::to_string(wait) + " s"));
      res.set_header("Retry-After", std::to_string(wait));
      return httplib::Server::HandlerResponse::Handled;
    }
    if (submission && req.has_header("Content-Encoding")) {
      setReply(res, refusal(415, "content-encoding", "a submission is sent without a Content-Encoding"));
      return httplib::Server::HandlerResponse::Handled;
    }
    if (submission && !req.has_header("Content-Length")) {
      setReply(res, refusal(411, "length-required", "a submission states its Content-Length"));
      return httplib::Server::HandlerResponse::Handled;
    }
    return httplib::Server::HandlerResponse::Unhandled;
  });

  server.Post("/api/runs", [this](const httplib::Request& req, httplib::Response& res) {
    setReply(res, submit(req.get_header_value("Content-Type"), req.body));
  });
  // The boards: people's at /api/boards/..., machines' at /api/boards/machine/....
  server.Get(R"(/api/boards(/machine)?)", [this](const httplib::Request& req, httplib::Response& res) {
    setReply(res, boards(req.matches[1].length() > 0));
  });
  server.Get(R"(/api/boards(/machine)?/(standard|daily)/([^/]*))",
             [this](const httplib::Request& req, httplib::Response& res) {
               setReply(res, board(req.matches[2], req.matches[3], req.matches[1].length() > 0,
                                   req.get_param_value("witnessed") == "1"));
             });
  server.Get("/api/boards/standard", [this](const httplib::Request&, httplib::Response& res) {
    setReply(res, oldStandardBoard());
  });
  server.Get(R"(/api/runs/([0-9]{1,18}))", [this](const httplib::Request& req, httplib::Response& res) {
    const std::optional<std::string> replay = storage_.replay(std::stoll(req.matches[1]));
    if (!replay) {
      setReply(res, refusal(404, "not-found", "there is no run " + std::string(req.matches[1])));
      return;
    }
    res.set_content(*replay, "text/plain; charset=utf-8");
    res.set_header("Content-Disposition", "inline; filename=\"run-" + std::string(req.matches[1]) + ".sqr\"");
  });
  server.Get("/api/health", [this](const httplib::Request&, httplib::Response& res) { setReply(res, health()); });

  // A database that fails answers 503; nothing half-done is kept (each store is one transaction).
  server.set_exception_handler([](const httplib::Request&, httplib::Response& res, std::exception_ptr ep) {
    std::string why = "unknown error";
    int status = 500;
    try {
      std::rethrow_exception(ep);
    } catch (const StorageError& e) {
      why = e.what();
      status = 503;
    } catch (const std::exception& e) {
      why = e.what();
    }
    setReply(res, refusal(status, status == 503 ? "database" : "internal", "the hall cannot answer now"));
    requestNote = why;
  });
  // Errors the library answers itself (an unknown path, a body over the
  // limit, a request it cannot read) get a JSON body too.
  server.set_error_handler(httplib::Server::HandlerWithResponse([](const httplib::Request&, httplib::Response& res) {
    if (!res.body.empty()) return httplib::Server::HandlerResponse::Unhandled;
    const std::string error = res.status == 413 ? "too-large" : res.status == 404 ? "not-found" : "bad-request";
    const std::string message = res.status == 413   ? "the body is larger than " + std::to_string(BODY_LIMIT / 1024) +
                                                          " KiB, which no replay needs"
                                : res.status == 404 ? "nothing is here"
                                                    : "the request cannot be read";
    setReply(res, refusal(res.status, error, message));
    return httplib::Server::HandlerResponse::Handled;
  }));

  server.set_logger([this](const httplib::Request& req, const httplib::Response& res) {
    const auto end = std::chrono::steady_clock::now();
    const double ms =
        requestMoment.set ? std::chrono::duration<double, std::milli>(end - requestMoment.start).count() : 0;
    json line = {{"time", formatTime(std::chrono::system_clock::now())},
                 {"address", clientAddress(req, config_.behindProxy)},
                 {"method", req.method},
                 {"path", req.path},
                 {"status", res.status},
                 {"ms", std::round(ms * 100) / 100},
                 {"in", req.body.size()},
                 {"out", res.body.size()}};
    if (!requestNote.empty()) line["note"] = requestNote;
    requestMoment.set = false;
    requestNote.clear();
    const std::string out = text(line) + "\n";
    std::lock_guard lock(logMutex);
    std::fwrite(out.data(), 1, out.size(), stdout);
    std::fflush(stdout);
  });
}

}  // namespace sq::hall
