/*
 * Carries live runs between client connections, the LiveRun that judges each one, and the
 * database. deal writes a row and then holds an Entry; open gives a connection a number; line and
 * closed act only for the number the run currently has; sweep applies deadlines when no line
 * arrives. Each path that finds a run over goes through settle, which records it once. mutex_
 * guards runs_ and connections_, and each Entry's mutex guards its run. open takes mutex_ while
 * holding an Entry's mutex, so no code may lock an Entry while holding mutex_.
 */
#include "hall/live_hall.h"

#include <algorithm>
#include <nlohmann/json.hpp>
#include <vector>

#include "hall/hall_dates.h"
#include "hall/hall_names.h"
#include "replay/replay_file.h"
#include "verify/sha256.h"

namespace sq::hall {
namespace {

using json = nlohmann::json;

// With the replace handler, text that is not valid UTF-8 gets substitute characters instead of
// making dump throw.
std::string text(const json& j) { return j.dump(-1, ' ', false, json::error_handler_t::replace); }

Reply refusal(int status, const std::string& error, const std::string& message) {
  return {status, text({{"error", error}, {"message", message}}), error};
}

// These names are stored in the database row, and open compares the row against "witnessed" and
// "not-witnessed", so the spellings must stay in step.
std::string stateName(LiveState s) {
  switch (s) {
    case LiveState::dealt: return "dealt";
    case LiveState::playing: return "playing";
    case LiveState::dropped: return "dropped";
    case LiveState::witnessed: return "witnessed";
    case LiveState::notWitnessed: return "not-witnessed";
  }
  return "";
}

std::string boardKey(const DealtBoard& b) {
  return b.standard ? standardBoardKey(*b.standard) : dailyBoardKey(b.dailyDate);
}

}  // namespace

LiveHall::LiveHall(Storage& storage, HallService& service, LiveConfig config, Now now)
    : storage_(storage), service_(service), config_(std::move(config)), now_(std::move(now)) {}

std::size_t LiveHall::held() const {
  std::lock_guard lock(mutex_);
  return runs_.size();
}

Reply LiveHall::deal(const std::string& body, SteadyTime at) {
  json request;
  try {
    request = json::parse(body);
  } catch (const json::exception&) {
    return refusal(400, "json", "a live run is asked for with JSON: {\"name\": \"...\"}");
  }
  if (!request.is_object() || !request.contains("name") || !request["name"].is_string())
    return refusal(400, "json", "a live run is asked for with JSON: {\"name\": \"...\"}");
  const NameCheck name = checkName(request["name"].get<std::string>());
  if (!name.rule.empty()) return refusal(422, name.rule, name.message);
  if (storage_.nameHidden(name.name))
    return refusal(422, "name-hidden", "this name was hidden from the hall's boards; choose another");
  const std::string kind = request.contains("board") && request["board"].is_string() ? request["board"].get<std::string>() : "standard";
  if (kind != "standard" && kind != "daily")
    return refusal(400, "board", "a live run is dealt a standard board or today's board: \"standard\" or \"daily\"");
  // Ended runs count here too until sweep forgets them.
  if (held() >= config_.maxRuns)
    return {503, text({{"error", "busy"}, {"message", "the hall holds as many live runs as it can; try again soon"}}), "live-busy"};

  // One clock reading serves the daily date, the stored deal time and the deadline, so they agree
  // even when a deal falls at midnight.
  const auto now = now_();
  DealtBoard board = kind == "daily" ? DealtBoard{std::nullopt, formatTime(now).substr(0, 10)} : config_.dealStandard();
  const std::string token = randomHex(32);
  LiveRecord record;
  record.id = randomHex(16);
  // The row and the LiveRun get the digest alone; the token itself goes out in the answer below.
  record.tokenHash = tokenDigest(token);
  record.board = boardKey(board);
  record.name = name.name;
  record.owner = config_.owner;
  record.dealtAt = formatTime(now);
  // The row comes before the map entry: if storage fails, no run is held and no token is given
  // out.
  try {
    storage_.createLive(record);
  } catch (const StorageError&) {
    return {503, text({{"error", "storage"}, {"message", "the hall cannot keep a live run now; try again soon"}}), "live-storage"};
  }
  auto entry = std::make_shared<Entry>(LiveRun(record.id, record.tokenHash, board, at, config_.rules), name);
  {
    std::lock_guard lock(mutex_);
    runs_.emplace(record.id, entry);
  }
  json b = board.standard ? json{{"kind", "standard"}, {"number", *board.standard}} : json{{"kind", "daily"}, {"date", board.dailyDate}};
  b["line"] = "board " + board.text();
  // Wall-clock time for the client to show. The run itself is judged by the steady time `at`,
  // which clock adjustments do not move.
  const auto deadline = now + std::chrono::seconds(static_cast<long long>(config_.rules.beginSeconds));
  return {201,
          text({{"id", record.id},
                {"token", token},
                {"board", b},
                {"name", name.name},
                {"deadline", formatTime(deadline)},
                {"beginSeconds", config_.rules.beginSeconds},
                {"jitterSeconds", config_.rules.jitterSeconds},
                {"resumeSeconds", config_.rules.resumeSeconds},
                {"events", "/api/live/" + record.id + "/events"}}),
          "live:" + record.id};
}

// The returned pointer keeps the Entry alive after the lock is released, even if sweep erases it
// from the map.
std::shared_ptr<LiveHall::Entry> LiveHall::find(const std::string& id) {
  std::lock_guard lock(mutex_);
  const auto it = runs_.find(id);
  return it == runs_.end() ? nullptr : it->second;
}

LiveHall::Opened LiveHall::open(const std::string& id, const std::string& token, SteadyTime at) {
  Opened o;
  const std::shared_ptr<Entry> e = find(id);
  if (!e) {
    // The run is not held here, so its row tells why: unknown, held by another process, or over.
    std::optional<LiveRecord> row;
    try {
      row = storage_.live(id);
    } catch (const StorageError&) {
      o.status = 503;
      o.body = text({{"error", "storage"}, {"message", "the hall cannot look the run up now"}});
      return o;
    }
    if (!row || !sameSecret(tokenDigest(token), row->tokenHash)) {
      // An id no run has and a wrong token are one answer: neither tells a guesser anything.
      o.status = 404;
      o.body = text({{"error", "no-run"}, {"message", "there is no live run with this id and token"}});
    } else if (row->owner != config_.owner && row->state != "witnessed" && row->state != "not-witnessed") {
      o.status = 421;
      o.body = text({{"error", "elsewhere"}, {"owner", row->owner}, {"message", "this run is played on another of the hall's processes"}});
    } else {
      // Reached for a row already ended, or one under this process's own name that it does not
      // hold, whatever state that row shows.
      o.status = 410;
      o.body = text({{"error", "over"}, {"state", row->state}, {"rule", row->rule},
                     {"message", "this live run is over; its replay may still be submitted as an ordinary run"}});
    }
    return o;
  }
  std::lock_guard lock(e->mutex);
  if (!e->run.tokenMatches(token)) {
    o.status = 404;
    o.body = text({{"error", "no-run"}, {"message", "there is no live run with this id and token"}});
    return o;
  }
  // Applies the deadlines first, so a run that expired since the last sweep is not taken up again.
  e->run.tick(at);
  if (e->run.state() == LiveState::dealt) {
    // Nothing played yet: a new connection simply takes the run.
  } else if (e->run.over() || !e->run.resume(token, at)) {
    // The token has already matched, so a false resume means the run is over, as settle requires.
    o.status = 410;
    o.body = text({{"error", "over"}, {"outcome", json::parse(settle(*e, at))},
                   {"message", "this live run is over; its replay may still be submitted as an ordinary run"}});
    return o;
  }
  {
    // The counter is shared by all runs and so needs the map's lock. It is raised before use, so
    // numbers start at 1 and 0 can mean no connection.
    std::lock_guard mapLock(mutex_);
    e->connection = ++connections_;
  }
  o.connection = e->connection;
  // Each taken line is stored with one newline, so the count equals the lines taken. A client told
  // 12 has its first 12 lines here and goes on with the next.
  o.lines = e->run.replay().empty() ? 0 : static_cast<std::size_t>(std::count(e->run.replay().begin(), e->run.replay().end(), '\n'));
  o.body = text({{"run", id}, {"lines", o.lines}, {"state", stateName(e->run.state())}});
  return o;
}

std::string LiveHall::line(const std::string& id, std::uint64_t connection, const std::string& lineText, SteadyTime at,
                           bool& ended) {
  const std::shared_ptr<Entry> e = find(id);
  // Set before the checks so that a connection whose run is gone, or has passed to another
  // connection, is told to stop.
  ended = true;
  if (!e) return text({{"error", "no-run"}});
  std::lock_guard lock(e->mutex);
  if (e->connection != connection)
    return text({{"error", "replaced"}, {"message", "another connection carries this run now"}});
  const LiveAnswer a = e->run.line(lineText, at);
  ended = a.ended;
  if (!a.ended) return text({{"ack", a.lines}});
  // A parsed copy is extended, so that `ack` and `taken` do not enter the outcome kept for later
  // answers.
  json out = json::parse(settle(*e, at));
  out["ack"] = a.lines;
  out["taken"] = a.accepted;
  return text(out);
}

void LiveHall::closed(const std::string& id, std::uint64_t connection, SteadyTime at) {
  const std::shared_ptr<Entry> e = find(id);
  if (!e) return;
  std::lock_guard lock(e->mutex);
  // The close of an old connection can arrive after a new one took over. If connection 3 closes
  // while 4 carries the run, nothing changes.
  if (e->connection != connection) return;
  e->connection = 0;
  // LiveRun::dropped would end a run that has not begun. Skipping it lets the player connect again
  // until the begin deadline.
  if (e->run.state() != LiveState::dealt) e->run.dropped(at);
}

void LiveHall::sweep(SteadyTime now) {
  // Works on a copy of the map, so that no Entry is locked under mutex_ and slow settling does not
  // block other runs' lookups.
  std::vector<std::pair<std::string, std::shared_ptr<Entry>>> all;
  {
    std::lock_guard lock(mutex_);
    all.assign(runs_.begin(), runs_.end());
  }
  std::vector<std::string> forget;
  for (auto& [id, e] : all) {
    std::lock_guard lock(e->mutex);
    e->run.tick(now);
    if (!e->run.over()) continue;
    // Records runs that ended with no connection to notice it; for one already settled it returns
    // at once, leaving endedAt alone.
    settle(*e, now);
    if (std::chrono::duration<double>(now - e->endedAt).count() > config_.keepEndedSeconds) forget.push_back(id);
  }
  std::lock_guard lock(mutex_);
  for (const std::string& id : forget) runs_.erase(id);
}

// The caller must hold the Entry's mutex, and the run must be over. The returned reference points
// into the Entry.
const std::string& LiveHall::settle(Entry& e, SteadyTime at) {
  if (e.recorded) return e.outcome;
  // Set before the storage calls, so a failure there is not retried and a run is not ranked twice.
  e.recorded = true;
  e.endedAt = at;
  const LiveRun& run = e.run;
  json out = {{"ended", true}, {"witnessed", run.state() == LiveState::witnessed}};
  std::int64_t stored = 0;
  if (run.state() == LiveState::witnessed) {
    const std::string replay = run.replay() + run.witnessComment();
    const ReplayParse parsed = parseReplay(replay);
    // Hashed as a submission is: the recording program's version is a comment, not part of the run.
    std::string hash = sha256Hex(replay);
    // Clearing the version makes two replays that differ only in it hash alike. If the text does
    // not parse, the hash of the raw text stands.
    if (parsed.replay) {
      Replay canonical = *parsed.replay;
      canonical.programVersion.clear();
      hash = sha256Hex(formatReplay(canonical));
    }
    Reply ranked;
    try {
      // The verdict is present here: LiveRun::finish stores it before it sets the witnessed state.
      ranked = service_.rank(*run.verdict(), replay, hash, e.name, true);
    } catch (const StorageError&) {
      ranked = {503, text({{"error", "storage"}, {"message", "the hall could not store the run; its replay may be submitted"}}), ""};
    }
    out["status"] = ranked.status;
    // Parsing without exceptions gives a discarded value for a malformed body instead of throwing.
    out["result"] = json::parse(ranked.body, nullptr, false);
    // Only a 201 supplies an id; with any other status the row is updated with 0.
    if (ranked.status == 201) stored = out["result"].value("id", std::int64_t{0});
  } else {
    out["rule"] = run.rule();
    out["reason"] = run.reason();
    out["message"] = "not witnessed: the run ends as an ordinary replay, which the game keeps and which may still be "
                     "submitted to /api/runs";
  }
  try {
    storage_.updateLive(run.id(), stateName(run.state()), run.rule(), stored);
  } catch (const StorageError&) {  // the run's outcome is the answer; the row stays as it was
  }
  e.outcome = text(out);
  return e.outcome;
}

}  // namespace sq::hall
