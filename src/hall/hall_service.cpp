#include "hall/hall_service.h"


#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <thread>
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

std::mutex logMutex;

HttpResponse toResponse(const Reply& r) {
  HttpResponse res;
  res.status = r.status;
  res.body = r.body;
  res.note = r.note;
  res.headers = {{"Content-Type", "application/json; charset=utf-8"}};
  return res;
}

// What a job on the verifiers' pool answers: its reply, or, when the
// database fails, a 503 saying `storageFailed` (the job may be tried again
// soon), or, for any other failure, a 500; the failure's text goes only to
// the log.
template <typename Work>
HttpResponse answerOfJob(Work&& work, const char* storageFailed) {
  try {
    return toResponse(work());
  } catch (const StorageError& e) {
    HttpResponse r = toResponse(refusal(503, "database", storageFailed));
    r.headers.emplace_back("Retry-After", "5");
    r.note = e.what();
    r.databaseError = true;
    return r;
  } catch (const std::exception& e) {
    HttpResponse r = toResponse(refusal(500, "internal", "the hall cannot answer now"));
    r.note = e.what();
    return r;
  }
}

std::string pathOf(const std::string& target) { return target.substr(0, target.find('?')); }

bool allDigits(const std::string& s, std::size_t most) {
  return !s.empty() && s.size() <= most && std::all_of(s.begin(), s.end(), [](unsigned char c) { return std::isdigit(c); });
}

unsigned cores() { return usableCores(); }

}  // namespace

HallService::HallService(Storage& storage, ServiceConfig config, Now now)
    : storage_(storage),
      config_(std::move(config)),
      now_(std::move(now)),
      submissions_(config_.submissionsPerMinute, config_.submissionBurst),
      reads_(config_.readsPerMinute, config_.readBurst),
      verifiers_(config_.verifyThreads ? config_.verifyThreads : cores(),
                 config_.verifyQueue ? config_.verifyQueue
                                     : 4 * (config_.verifyThreads ? config_.verifyThreads : cores())) {
  if (!config_.webDir.empty()) {
    try {
      web_ = std::make_unique<WebFolder>(config_.webDir);
    } catch (const std::runtime_error& e) {
      throw StorageError(e.what());
    }
  }
}

Reply HallService::submit(const std::string& contentType, const std::string& body) {
  const Submission s = parseSubmission(contentType, body);
  if (s.status) return notTaken(s.status, s.error, s.message);
  const NameCheck name = checkName(s.name);
  if (!name.rule.empty()) return notTaken(422, name.rule, name.message);
  if (storage_.nameHidden(name.name))
    return notTaken(422, "name-hidden", "this name was hidden from the hall's boards; choose another");

  // Two submissions of one run are one run, however its file was laid out:
  // the hash is taken over the replay as the reader understood it.
  const ReplayParse parsed = parseReplay(s.replay);
  std::string hash;
  if (parsed.replay) {
    // The version the file names is a comment: not part of the run.
    Replay canonical = *parsed.replay;
    canonical.programVersion.clear();
    hash = sha256Hex(formatReplay(canonical));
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
  return rank(v, s.replay, hash, name, false);
}

Reply HallService::rank(const Verdict& v, const std::string& replay, const std::string& hash, const NameCheck& name,
                        bool witnessed) {
  const ReplayParse parsed = parseReplay(replay);
  if (!v.timeSeconds || !parsed.replay || (!v.dailyDate && !v.standardBoard))
    return notTaken(422, "not-ranked", "only a finished standard game is ranked in the hall");
  // A replay the project ships is anyone's to send, at any pace and with
  // its moments moved: its keys rank nowhere.
  if (const std::optional<std::string> shipped = shippedReplay(v.keysDigest))
    return notTaken(422, "shipped-run",
                    "this run is " + *shipped + ", a replay that comes with the game for anyone to watch; it ranks nowhere");
  // A live run's name may have been hidden while it was played.
  if (witnessed && storage_.nameHidden(name.name))
    return notTaken(422, "name-hidden", "this name was hidden from the hall's boards; choose another");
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
  run.name = name.name;
  run.nameKey = name.key;
  run.timeSeconds = *v.timeSeconds;
  run.keys = static_cast<std::int64_t>(v.keys);
  run.submittedAt = formatTime(now);
  run.replay = replay;
  run.replayHash = hash;
  run.keysDigest = v.keysDigest;
  run.keyMoments = v.keyMoments;
  run.programVersion = parsed.replay->programVersion;
  run.witnessed = witnessed;
  Stored stored;
  try {
    stored = storage_.store(run);
  } catch (const StorageError& e) {
    // Kept for health: a hall whose writes fail says so until one succeeds.
    std::lock_guard lock(writeMutex_);
    writeFailure_ = formatTime(now_()) + ": " + e.what();
    throw;
  }
  {
    std::lock_guard lock(writeMutex_);
    writeFailure_.clear();
  }
  {
    const std::string key = run.board + "|" + run.pace;
    std::lock_guard lock(boardsMutex_);
    ++boardGenerations_[key];
    boards_.erase(key);
    boards_.erase(key + "|witnessed");
  }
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
  // The answer says what is wrong, never how the database is reached: the
  // reason goes to the log line (the note).
  int schema = 0;
  try {
    schema = storage_.schemaVersion();
  } catch (const StorageError& e) {
    return {503, text({{"status", "unavailable"}, {"database", storage_.kind()}}), e.what()};
  }
  std::string failure;
  {
    std::lock_guard lock(writeMutex_);
    failure = writeFailure_;
  }
  if (!failure.empty())
    return {503,
            text({{"status", "degraded"}, {"database", storage_.kind()}, {"schema", schema},
                  {"version", SQ_VERSION}, {"writes", "failing: the last run could not be stored"}}),
            failure};
  return {200, text({{"status", "ok"}, {"database", storage_.kind()}, {"schema", schema}, {"version", SQ_VERSION}}),
          ""};
}

std::string HallService::clientAddress(const HttpRequest& req) const {
  return config_.trustedProxies.client(req.peer, req.header("x-forwarded-for"));
}

bool HallService::preflight(const HttpRequest& req, HttpResponse& answer) {
  const std::string path = pathOf(req.target);
  if (!path.starts_with("/api/") || path == "/api/health") return false;
  const bool submission = req.method == "POST";
  const int wait = (submission ? submissions_ : reads_).take(clientAddress(req));
  Reply r;
  if (wait > 0) {
    answer = toResponse(refusal(429, "rate-limit",
                                "too many requests from this address; try again in " + std::to_string(wait) + " s"));
    answer.headers.emplace_back("Retry-After", std::to_string(wait));
  } else if (submission && req.hasHeader("content-encoding")) {
    answer = toResponse(refusal(415, "content-encoding", "a submission is sent without a Content-Encoding"));
  } else if (submission && !req.hasHeader("content-length")) {
    answer = toResponse(refusal(411, "length-required", "a submission states its Content-Length"));
  } else {
    return false;
  }
  addHallHeaders(answer);
  return true;
}

HttpResponse HallService::boardAnswer(const std::string& kind, const std::string& which, bool machine,
                                      const HttpRequest& req) {
  // Kept ready under the storage's name for the board and its pace, the
  // name a stored run drops it by. A name that is no board is refused by
  // board() and never kept.
  std::string storageKey;
  if (kind == "daily" && parseDate(which)) storageKey = dailyBoardKey(which);
  else if (kind == "standard" && parseBoardNumber(which)) storageKey = standardBoardKey(*parseBoardNumber(which));
  // ?witnessed=1: the board's witnessed list, kept ready beside the board.
  const std::string query = req.target.find('?') == std::string::npos ? "" : req.target.substr(req.target.find('?') + 1);
  bool witnessedOnly = false;
  for (std::size_t at = 0; at <= query.size();) {
    const std::size_t end = std::min(query.find('&', at), query.size());
    if (query.substr(at, end - at) == "witnessed=1") witnessedOnly = true;
    at = end + 1;
  }
  if (storageKey.empty()) return toResponse(board(kind, which, machine, witnessedOnly));
  const std::string key = storageKey + "|" + paceName(machine);
  const std::string readyKey = witnessedOnly ? key + "|witnessed" : key;
  std::shared_ptr<const std::string> body, gzip;
  std::string etag;
  unsigned long generation = 0;
  // The boards' stamp moves with every hide and show, by any process on the
  // database, and with every run this process lists: an answer built at
  // another stamp is dropped at once. Runs other processes store leave the
  // stamp alone; for those the answer is rebuilt once it is BOARD_STALENESS old.
  const std::int64_t stamp = storage_.boardsStamp();
  {
    std::lock_guard lock(boardsMutex_);
    const auto it = boards_.find(readyKey);
    if (it != boards_.end() && it->second.stamp == stamp &&
        std::chrono::steady_clock::now() - it->second.built < BOARD_STALENESS) {
      body = it->second.body;
      gzip = it->second.gzip;
      etag = it->second.etag;
    }
    generation = boardGenerations_[key];
  }
  if (!body) {
    // Built once per change (or once per staleness period when another
    // process may have stored), then served as it is. Its age counts from
    // before the query: the database's state it shows is no older than that,
    // so a run another process stored is shown within BOARD_STALENESS of
    // its commit however long the query and the compression take.
    const auto asked = std::chrono::steady_clock::now();
    const Reply r = board(kind, which, machine, witnessedOnly);
    if (r.status != 200) return toResponse(r);
    body = std::make_shared<const std::string>(r.body);
    gzip = std::make_shared<const std::string>(gzipOf(r.body));
    etag = "\"" + sha256Hex(r.body).substr(0, 32) + "\"";
    std::lock_guard lock(boardsMutex_);
    if (boardGenerations_[key] == generation)
      boards_[readyKey] = {body, gzip, etag, asked, generation, stamp};
  }
  // The gzip form is a representation of its own, with an ETag of its own.
  const bool zipped = gzip->size() < body->size() && acceptsCoding(req.header("accept-encoding"), "gzip");
  if (zipped) etag.insert(etag.size() - 1, "-gzip");
  HttpResponse res;
  res.headers = {{"ETag", etag}, {"Cache-Control", "no-cache"}, {"Vary", "Accept-Encoding"}};
  const std::string match = req.header("if-none-match");
  if (!match.empty() && (match == "*" || match.find(etag) != std::string::npos)) {
    res.status = 304;
    return res;
  }
  res.headers.emplace_back("Content-Type", "application/json; charset=utf-8");
  if (zipped) res.headers.emplace_back("Content-Encoding", "gzip");
  res.body = zipped ? *gzip : *body;
  return res;
}

void HallService::handle(HttpRequest req, Respond respond) {
  const std::string path = pathOf(req.target);
  auto answer = [&respond](HttpResponse r) {
    addHallHeaders(r);
    respond(std::move(r));
  };
  try {
    if (path == "/api/runs" && req.method == "POST") {
      auto shared = std::make_shared<HttpRequest>(std::move(req));
      // Timed from the moment it waits for a verifier, so that the queue's
      // depth counts the runs waiting as well as those being verified.
      auto timing = std::make_shared<HallMetrics::Verification>(metrics_);
      const bool queued = verifiers_.tryPost([this, shared, respond, timing]() mutable {
        HttpResponse r = answerOfJob([&] { return submit(shared->header("content-type"), shared->body); },
                                     "the hall cannot store runs now; try again later");
        timing.reset();  // the verdict is in: observed before the answer is sent
        addHallHeaders(r);
        respond(std::move(r));
      });
      if (!queued) {
        timing->abandon();  // never waited: no verification to observe
        HttpResponse r = toResponse(refusal(503, "busy", "the hall is verifying all the runs it can; try again soon"));
        r.headers.emplace_back("Retry-After", "2");
        r.note = "verification queue full";
        answer(std::move(r));
      }
      return;
    }
    if (path == "/api/live" && req.method == "POST" && liveDeal_) {
      // A deal writes to the database, which may keep it waiting (on SQLite,
      // behind the runs being stored): it waits on the pool, never on the
      // I/O thread, whose other connections' live runs are acknowledged on
      // the hall's clock.
      auto body = std::make_shared<std::string>(std::move(req.body));
      const bool queued = verifiers_.tryPost([this, body, respond]() mutable {
        HttpResponse r = answerOfJob([&] { return liveDeal_(*body); }, "the hall cannot deal a run now; try again later");
        addHallHeaders(r);
        respond(std::move(r));
      });
      if (!queued) {
        HttpResponse r = toResponse(refusal(503, "busy", "the hall is busy; try again soon"));
        r.headers.emplace_back("Retry-After", "2");
        r.note = "work queue full";
        answer(std::move(r));
      }
      return;
    }
    routeOthers(req, path, respond);
  } catch (const StorageError& e) {
    HttpResponse r = toResponse(refusal(503, "database", "the hall cannot answer now"));
    r.headers.emplace_back("Retry-After", "5");
    r.note = e.what();
    r.databaseError = true;
    answer(std::move(r));
  } catch (const std::exception& e) {
    HttpResponse r = toResponse(refusal(500, "internal", "the hall cannot answer now"));
    r.note = e.what();
    answer(std::move(r));
  }
}

void HallService::routeOthers(const HttpRequest& req, const std::string& path, Respond& respond) {
  auto answer = [&respond](HttpResponse r) {
    addHallHeaders(r);
    respond(std::move(r));
  };
  const bool reading = req.method == "GET" || req.method == "HEAD";
  if (path.starts_with("/api/")) {
    if (!reading) return answer(toResponse(refusal(405, "method", "this path is only read")));
    if (path == "/api/health") return answer(toResponse(health()));
    // The boards: people's at /api/boards/..., machines' at /api/boards/machine/....
    if (path == "/api/boards") return answer(toResponse(boards(false)));
    if (path == "/api/boards/machine") return answer(toResponse(boards(true)));
    if (path == "/api/boards/standard") return answer(toResponse(oldStandardBoard()));
    std::string rest;
    const bool machine = path.starts_with("/api/boards/machine/");
    if (path.starts_with("/api/boards/")) {
      rest = path.substr(machine ? std::string("/api/boards/machine/").size() : std::string("/api/boards/").size());
      for (const std::string kind : {"standard", "daily"}) {
        if (rest.starts_with(kind + "/") && rest.find('/', kind.size() + 1) == std::string::npos)
          return answer(boardAnswer(kind, rest.substr(kind.size() + 1), machine, req));
      }
    }
    static const std::string RUNS = "/api/runs/";
    if (path.starts_with(RUNS) && allDigits(path.substr(RUNS.size()), 18)) {
      const std::string id = path.substr(RUNS.size());
      const std::optional<std::string> replay = storage_.replay(std::stoll(id));
      if (!replay) return answer(toResponse(refusal(404, "not-found", "there is no run " + id)));
      if (storage_.hidden(std::stoll(id))) {
        // Kept, but no longer shown: the moderation log says why.
        return answer(toResponse({410,
                                  text({{"error", "hidden"}, {"hidden", true},
                                        {"message", "run " + id + " was hidden by the hall's moderators"}}),
                                  "hidden"}));
      }
      HttpResponse r;
      r.body = *replay;
      r.headers = {{"Content-Type", "text/plain; charset=utf-8"},
                   {"Content-Disposition", "inline; filename=\"run-" + id + ".sqr\""}};
      return answer(std::move(r));
    }
    return answer(toResponse(refusal(404, "not-found", "nothing is here")));
  }
  if (web_ && reading) return answer(web_->serve(req.target, req.header("accept-encoding"), req.header("if-none-match")));
  answer(toResponse(refusal(404, "not-found", "nothing is here")));
}

void HallService::log(const HttpRequest& req, const HttpResponse& res, double ms) {
  json line = {{"time", formatTime(std::chrono::system_clock::now())},
               {"address", clientAddress(req)},
               {"method", req.method},
               {"path", pathOf(req.target)},
               {"status", res.status},
               {"ms", std::round(ms * 100) / 100},
               {"in", req.body.size()},
               {"out", res.body.size()}};
  if (!res.note.empty()) line["note"] = res.note;
  metrics_.request(req.method, pathOf(req.target), res.status, res.databaseError);
  const std::string out = text(line) + "\n";
  std::lock_guard lock(logMutex);
  std::fwrite(out.data(), 1, out.size(), stdout);
  std::fflush(stdout);
}

}  // namespace sq::hall
