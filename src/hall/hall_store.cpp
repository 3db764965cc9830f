// The hall's storage logic, written once over a Connection: the migrations,
// storing a run with its board's best, and reading boards and replays.
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <regex>
#include <string_view>

#include "hall/hall_database.h"
#include "hall/hall_names.h"
#include "hall/hall_replays.h"
#include "replay/replay_file.h"
#include "verify/verifier.h"

namespace sq::hall {

ConnectionPool::Lease ConnectionPool::take() {
  {
    std::lock_guard lock(mutex_);
    if (!idle_.empty()) {
      std::unique_ptr<Connection> c = std::move(idle_.back());
      idle_.pop_back();
      return Lease(*this, std::move(c));
    }
  }
  return Lease(*this, connect_());
}

void ConnectionPool::giveBack(std::unique_ptr<Connection> c) {
  if (!c || c->broken()) return;  // a lost connection is closed, and a new one opened next time
  std::lock_guard lock(mutex_);
  idle_.push_back(std::move(c));
}

namespace {

// A transaction that rolls back unless committed, so that an error half-way
// leaves nothing behind.
class Transaction {
 public:
  Transaction(Connection& c, bool writes) : c_(c) { c_.begin(writes); }
  Transaction(const Transaction&) = delete;
  ~Transaction() {
    if (open_) {
      try {
        c_.rollback();
      } catch (const StorageError&) {  // the connection is gone; so is the transaction
      }
    }
  }
  void commit() {
    c_.commit();
    open_ = false;
  }

 private:
  Connection& c_;
  bool open_ = true;
};

struct Migration {
  int version;
  const char* sqlite;
  const char* postgresql;
  // What SQL alone cannot do, run after the script in the same transaction.
  void (*after)(Connection&) = nullptr;
};

void fillBoardsFromReplays(Connection& c);
void foldListedNames(Connection& c);

// Numbered and applied in order, each once, in the transaction that records
// it. A new change of the schema is a new entry at the end; an applied entry
// is never edited.
const Migration MIGRATIONS[] = {
    {1,
     R"(CREATE TABLE runs (
          id INTEGER PRIMARY KEY AUTOINCREMENT,
          board TEXT NOT NULL,
          name TEXT NOT NULL,
          time_seconds INTEGER NOT NULL,
          keys INTEGER NOT NULL,
          submitted_at TEXT NOT NULL,
          replay TEXT NOT NULL,
          replay_hash TEXT NOT NULL UNIQUE);
        CREATE TABLE best (
          board TEXT NOT NULL,
          name TEXT NOT NULL,
          run_id INTEGER NOT NULL REFERENCES runs (id),
          time_seconds INTEGER NOT NULL,
          PRIMARY KEY (board, name));
        CREATE INDEX best_by_time ON best (board, time_seconds, run_id);)",
     R"(CREATE TABLE runs (
          id BIGINT GENERATED ALWAYS AS IDENTITY PRIMARY KEY,
          board TEXT NOT NULL,
          name TEXT NOT NULL,
          time_seconds INTEGER NOT NULL,
          keys BIGINT NOT NULL,
          submitted_at TEXT NOT NULL,
          replay TEXT NOT NULL,
          replay_hash TEXT NOT NULL UNIQUE);
        CREATE TABLE best (
          board TEXT NOT NULL,
          name TEXT NOT NULL,
          run_id BIGINT NOT NULL REFERENCES runs (id),
          time_seconds INTEGER NOT NULL,
          PRIMARY KEY (board, name));
        CREATE INDEX best_by_time ON best (board, time_seconds, run_id);)"},
    // Standard runs ranked per numbered board, people's apart from
    // machines', copies set apart. `best` is rebuilt from `runs`, and
    // `boards` counts each standard board's runs and players for the index.
    {2,
     R"(ALTER TABLE runs ADD COLUMN pace TEXT NOT NULL DEFAULT 'person';
        ALTER TABLE runs ADD COLUMN keys_digest TEXT NOT NULL DEFAULT '';
        ALTER TABLE runs ADD COLUMN copy_of INTEGER REFERENCES runs (id);
        CREATE INDEX runs_by_keys ON runs (board, keys_digest);
        DROP TABLE best;
        CREATE TABLE best (
          board TEXT NOT NULL,
          pace TEXT NOT NULL,
          name TEXT NOT NULL,
          run_id INTEGER NOT NULL REFERENCES runs (id),
          time_seconds INTEGER NOT NULL,
          PRIMARY KEY (board, pace, name));
        CREATE INDEX best_by_time ON best (board, pace, time_seconds, run_id);
        CREATE TABLE boards (
          board TEXT NOT NULL,
          pace TEXT NOT NULL,
          number INTEGER NOT NULL,
          runs INTEGER NOT NULL,
          players INTEGER NOT NULL,
          PRIMARY KEY (board, pace));
        CREATE INDEX boards_by_plays ON boards (pace, runs DESC, players DESC, number);)",
     R"(ALTER TABLE runs ADD COLUMN pace TEXT NOT NULL DEFAULT 'person';
        ALTER TABLE runs ADD COLUMN keys_digest TEXT NOT NULL DEFAULT '';
        ALTER TABLE runs ADD COLUMN copy_of BIGINT REFERENCES runs (id);
        CREATE INDEX runs_by_keys ON runs (board, keys_digest);
        DROP TABLE best;
        CREATE TABLE best (
          board TEXT NOT NULL,
          pace TEXT NOT NULL,
          name TEXT NOT NULL,
          run_id BIGINT NOT NULL REFERENCES runs (id),
          time_seconds INTEGER NOT NULL,
          PRIMARY KEY (board, pace, name));
        CREATE INDEX best_by_time ON best (board, pace, time_seconds, run_id);
        CREATE TABLE boards (
          board TEXT NOT NULL,
          pace TEXT NOT NULL,
          number INTEGER NOT NULL,
          runs BIGINT NOT NULL,
          players BIGINT NOT NULL,
          PRIMARY KEY (board, pace));
        CREATE INDEX boards_by_plays ON boards (pace, runs DESC, players DESC, number);)",
     fillBoardsFromReplays},
    // Names compared case-folded: one player a folded name on each list,
    // shown as first written. Of a player listed under several cases
    // before, the fastest run stays listed.
    {3, "ALTER TABLE best ADD COLUMN name_key TEXT NOT NULL DEFAULT '';",
     "ALTER TABLE best ADD COLUMN name_key TEXT NOT NULL DEFAULT '';", foldListedNames},
    // Witnessed runs: played live on a board the hall dealt. Each player's
    // fastest witnessed run is listed on the board's witnessed list too, and
    // the live runs are kept so that every hall on the database knows them.
    {4,
     R"(ALTER TABLE runs ADD COLUMN witnessed INTEGER NOT NULL DEFAULT 0;
        CREATE TABLE best_witnessed (
          board TEXT NOT NULL,
          pace TEXT NOT NULL,
          name TEXT NOT NULL,
          name_key TEXT NOT NULL,
          run_id INTEGER NOT NULL REFERENCES runs (id),
          time_seconds INTEGER NOT NULL,
          PRIMARY KEY (board, pace, name_key));
        CREATE INDEX best_witnessed_by_time ON best_witnessed (board, pace, time_seconds, run_id);
        CREATE TABLE live_runs (
          id TEXT PRIMARY KEY,
          token_hash TEXT NOT NULL,
          board TEXT NOT NULL,
          name TEXT NOT NULL,
          owner TEXT NOT NULL,
          dealt_at TEXT NOT NULL,
          state TEXT NOT NULL,
          rule TEXT NOT NULL DEFAULT '',
          run_id INTEGER REFERENCES runs (id));)",
     R"(ALTER TABLE runs ADD COLUMN witnessed INTEGER NOT NULL DEFAULT 0;
        CREATE TABLE best_witnessed (
          board TEXT NOT NULL,
          pace TEXT NOT NULL,
          name TEXT NOT NULL,
          name_key TEXT NOT NULL,
          run_id BIGINT NOT NULL REFERENCES runs (id),
          time_seconds INTEGER NOT NULL,
          PRIMARY KEY (board, pace, name_key));
        CREATE INDEX best_witnessed_by_time ON best_witnessed (board, pace, time_seconds, run_id);
        CREATE TABLE live_runs (
          id TEXT PRIMARY KEY,
          token_hash TEXT NOT NULL,
          board TEXT NOT NULL,
          name TEXT NOT NULL,
          owner TEXT NOT NULL,
          dealt_at TEXT NOT NULL,
          state TEXT NOT NULL,
          rule TEXT NOT NULL DEFAULT '',
          run_id BIGINT REFERENCES runs (id));)"},
    // The program's version with each run; moderation (hidden runs and
    // names, and the log of who was hidden and why); the boards' stamp.
    {5,
     R"(ALTER TABLE runs ADD COLUMN program_version TEXT NOT NULL DEFAULT '';
        ALTER TABLE runs ADD COLUMN hidden_reason TEXT;
        CREATE TABLE hidden_names (name_key TEXT PRIMARY KEY, name TEXT NOT NULL, reason TEXT NOT NULL, hidden_at TEXT NOT NULL);
        CREATE TABLE moderation_log (
          id INTEGER PRIMARY KEY AUTOINCREMENT,
          at TEXT NOT NULL,
          action TEXT NOT NULL,
          target TEXT NOT NULL,
          reason TEXT NOT NULL);
        CREATE TABLE board_stamp (id INTEGER PRIMARY KEY CHECK (id = 1), stamp INTEGER NOT NULL);
        INSERT INTO board_stamp (id, stamp) VALUES (1, 0);
        CREATE INDEX runs_by_player ON runs (board, pace, name, time_seconds, id);)",
     R"(ALTER TABLE runs ADD COLUMN program_version TEXT NOT NULL DEFAULT '';
        ALTER TABLE runs ADD COLUMN hidden_reason TEXT;
        CREATE TABLE hidden_names (name_key TEXT PRIMARY KEY, name TEXT NOT NULL, reason TEXT NOT NULL, hidden_at TEXT NOT NULL);
        CREATE TABLE moderation_log (
          id BIGINT GENERATED ALWAYS AS IDENTITY PRIMARY KEY,
          at TEXT NOT NULL,
          action TEXT NOT NULL,
          target TEXT NOT NULL,
          reason TEXT NOT NULL);
        CREATE TABLE board_stamp (id INTEGER PRIMARY KEY CHECK (id = 1), stamp BIGINT NOT NULL);
        INSERT INTO board_stamp (id, stamp) VALUES (1, 0);
        CREATE INDEX runs_by_player ON runs (board, pace, name, time_seconds, id);)"},
};

constexpr std::string_view STANDARD_PREFIX = "standard:";

std::optional<int> boardNumber(const std::string& key) {
  if (!key.starts_with(STANDARD_PREFIX)) return std::nullopt;
  return std::stoi(key.substr(STANDARD_PREFIX.size()));
}

// The first stored run on `board` with these keys whose moments are the
// same run's as `moments`, or 0. Only runs that are no copy themselves are
// originals.
std::int64_t originalOf(Connection& c, const std::string& board, const std::string& digest,
                        const std::vector<double>& moments, std::int64_t before) {
  const std::vector<Row> rows = c.query(
      "SELECT id, replay FROM runs WHERE board = $1 AND keys_digest = $2 AND copy_of IS NULL AND id < $3 ORDER BY id",
      {board, digest, before});
  for (const Row& r : rows) {
    const ReplayParse p = parseReplay(r.at(1).value_or(""));
    if (p.replay && sameRun(moments, keyMomentsOf(*p.replay))) return std::stoll(r.at(0).value_or("0"));
  }
  return 0;
}

// Runs stored before boards were numbered: each standard run moves to the
// board its replay was played on, every run gets its keys' digest, a copy
// of an earlier run on its board is set apart (kept, never listed), and the
// boards' lists and counts are built from what is left. A replay that no
// longer reads keeps the board "standard", which no list shows. The stored
// runs all rank among people: the pace of a run is the verifier's to judge,
// and only a run submitted from now on has it.
void fillBoardsFromReplays(Connection& c) {
  std::int64_t last = 0;
  for (;;) {
    const std::vector<Row> rows =
        c.query("SELECT id, board, replay FROM runs WHERE id > $1 ORDER BY id LIMIT 200", {last});
    if (rows.empty()) break;
    for (const Row& r : rows) {
      last = std::stoll(r.at(0).value_or("0"));
      const ReplayParse p = parseReplay(r.at(2).value_or(""));
      if (!p.replay) continue;
      std::string board = r.at(1).value_or("");
      if (board == "standard") {
        const std::optional<int> n = standardBoardOf(*p.replay);
        if (!n) continue;
        board = standardBoardKey(*n);
      }
      const std::string digest = keysDigestOf(*p.replay);
      const std::int64_t original = originalOf(c, board, digest, keyMomentsOf(*p.replay), last);
      if (original)
        c.query("UPDATE runs SET board = $1, keys_digest = $2, copy_of = $3 WHERE id = $4", {board, digest, original, last});
      else
        c.query("UPDATE runs SET board = $1, keys_digest = $2 WHERE id = $3", {board, digest, last});
    }
  }
  c.script(R"(INSERT INTO best (board, pace, name, run_id, time_seconds)
      SELECT board, pace, name, id, time_seconds FROM (
        SELECT board, pace, name, id, time_seconds,
               row_number() OVER (PARTITION BY board, pace, name ORDER BY time_seconds, id) AS place
        FROM runs WHERE copy_of IS NULL AND board <> 'standard') ranked
      WHERE place = 1;
    INSERT INTO boards (board, pace, number, runs, players)
      SELECT board, pace, CAST(substr(board, 10) AS INTEGER), count(*), count(DISTINCT name)
      FROM runs WHERE copy_of IS NULL AND board LIKE 'standard:%' GROUP BY board, pace;)");
}

void foldListedNames(Connection& c) {
  for (const Row& r : c.query("SELECT board, pace, name FROM best")) {
    const std::string name = r.at(2).value_or("");
    c.query("UPDATE best SET name_key = $1 WHERE board = $2 AND pace = $3 AND name = $4",
            {foldName(name), r.at(0).value_or(""), r.at(1).value_or(""), name});
  }
  c.script(R"(DELETE FROM best WHERE EXISTS (
        SELECT 1 FROM best o WHERE o.board = best.board AND o.pace = best.pace AND o.name_key = best.name_key
          AND (o.time_seconds < best.time_seconds OR (o.time_seconds = best.time_seconds AND o.run_id < best.run_id)));
      CREATE UNIQUE INDEX best_by_name_key ON best (board, pace, name_key);
      UPDATE boards SET players = (SELECT count(*) FROM best WHERE best.board = boards.board AND best.pace = boards.pace);)");
}

// Any number that keeps several processes from migrating at once.
constexpr std::int64_t MIGRATION_LOCK = 0x5351'4841'4c4c;  // "SQHALL"

std::int64_t number(const std::optional<std::string>& text) {
  if (!text) throw StorageError("the database gave no value where a number was due");
  try {
    return std::stoll(*text);
  } catch (const std::exception&) {
    throw StorageError("the database gave '" + *text + "' where a number was due");
  }
}

void migrate(Connection& c, Dialect dialect, int upTo = INT32_MAX) {
  Transaction t(c, true);
  if (dialect == Dialect::postgresql) c.query("SELECT pg_advisory_xact_lock($1)", {MIGRATION_LOCK});
  c.script("CREATE TABLE IF NOT EXISTS schema_migrations (version INTEGER PRIMARY KEY, applied_at TEXT NOT NULL)");
  const std::vector<Row> rows = c.query("SELECT coalesce(max(version), 0) FROM schema_migrations");
  const std::int64_t applied = number(rows.at(0).at(0));
  const int newest = newestSchema();
  if (applied > newest)
    throw SchemaTooNew("the database's schema is version " + std::to_string(applied) +
                       ", newer than this program's (version " + std::to_string(newest) +
                       "): it was used by a newer shimmerquestling-hall; run that one, or restore a backup");
  for (const Migration& m : MIGRATIONS) {
    if (m.version <= applied || m.version > upTo) continue;
    c.script(dialect == Dialect::sqlite ? m.sqlite : m.postgresql);
    if (m.after) m.after(c);
    c.query("INSERT INTO schema_migrations (version, applied_at) VALUES ($1, $2)",
            {std::int64_t{m.version}, std::string(dialect == Dialect::sqlite ? "sqlite" : "postgresql")});
  }
  t.commit();
}

std::optional<std::int64_t> idOfReplay(Connection& c, const std::string& replayHash) {
  const std::vector<Row> rows = c.query("SELECT id FROM runs WHERE replay_hash = $1", {replayHash});
  if (rows.empty()) return std::nullopt;
  return number(rows[0].at(0));
}

// Lists a stored run on a list of players' best runs (`best`, or
// `best_witnessed`), the player being the folded name `key`: the insert
// that does nothing when the player is listed, then the update that moves
// the best only to a faster run, each atomic in both databases however many
// processes store at once. True: the player was new on the list.
bool list(Connection& c, const std::string& table, const RunRecord& run, const std::string& key, std::int64_t id) {
  const bool newPlayer =
      !c.query("INSERT INTO " + table + " (board, pace, name, name_key, run_id, time_seconds) VALUES ($1, $2, $3, $4, $5, $6) "
               "ON CONFLICT (board, pace, name_key) DO NOTHING RETURNING run_id",
               {run.board, run.pace, run.name, key, id, std::int64_t{run.timeSeconds}})
           .empty();
  if (!newPlayer)
    c.query("UPDATE " + table + " SET run_id = $1, time_seconds = $2 WHERE board = $3 AND pace = $4 AND name_key = $5 AND time_seconds > $2",
            {id, std::int64_t{run.timeSeconds}, run.board, run.pace, key});
  return newPlayer;
}

// The player's listed run on a list (its id and time) and its place, from 1.
std::pair<std::pair<std::int64_t, int>, int> rankOf(Connection& c, const std::string& table, const RunRecord& run,
                                                    const std::string& key) {
  const std::vector<Row> best = c.query("SELECT run_id, time_seconds FROM " + table + " WHERE board = $1 AND pace = $2 AND name_key = $3",
                                        {run.board, run.pace, key});
  const std::int64_t id = number(best.at(0).at(0));
  const int time = static_cast<int>(number(best.at(0).at(1)));
  const std::vector<Row> ahead = c.query(
      "SELECT count(*) FROM " + table + " WHERE board = $1 AND pace = $2 AND "
      "(time_seconds < $3 OR (time_seconds = $3 AND run_id < $4)) AND name_key NOT IN (SELECT name_key FROM hidden_names)",
      {run.board, run.pace, std::int64_t{time}, id});
  return {{id, time}, static_cast<int>(number(ahead.at(0).at(0))) + 1};
}

class DatabaseStorage final : public Storage {
 public:
  DatabaseStorage(Dialect dialect, Connect connect) : dialect_(dialect), pool_(std::move(connect)) {
    auto c = pool_.take();
    migrate(*c, dialect_);
  }

  std::string kind() const override { return dialect_ == Dialect::sqlite ? "sqlite" : "postgresql"; }

  Stored store(const RunRecord& run) override {
    // SQLite has one writer at a time: this process's writers queue here
    // rather than in SQLite's busy handler, whose sleeps of up to 100 ms
    // would make the waits long and uneven (other processes still wait
    // there). PostgreSQL's writers go in parallel.
    std::unique_lock<std::mutex> oneWriter = sqliteWriter();
    auto c = pool_.take();
    Transaction t(*c, true);
    Stored s;
    if (const std::optional<std::int64_t> same = idOfReplay(*c, run.replayHash)) {
      s.duplicate = true;
      s.original = *same;
      return s;
    }
    if (!run.keysDigest.empty()) {
      // Two copies of one run sent at once must not both find no original:
      // on PostgreSQL the check and the insert hold a lock on the run's keys
      // (SQLite's writers are one at a time already).
      if (dialect_ == Dialect::postgresql)
        c->query("SELECT pg_advisory_xact_lock(1, hashtext($1))", {run.board + " " + run.keysDigest});
      s.original = originalOf(*c, run.board, run.keysDigest, run.keyMoments, INT64_MAX);
      if (s.original) {
        s.copy = true;
        return s;  // rolled back: nothing was written
      }
    }
    const std::vector<Row> inserted = c->query(
        "INSERT INTO runs (board, name, time_seconds, keys, submitted_at, replay, replay_hash, pace, keys_digest, "
        "program_version, witnessed) VALUES ($1, $2, $3, $4, $5, $6, $7, $8, $9, $10, $11) "
        "ON CONFLICT (replay_hash) DO NOTHING RETURNING id",
        {run.board, run.name, std::int64_t{run.timeSeconds}, run.keys, run.submittedAt, run.replay, run.replayHash,
         run.pace, run.keysDigest, run.programVersion, std::int64_t{run.witnessed ? 1 : 0}});
    if (inserted.empty()) {  // stored by another process since the look above
      s.duplicate = true;
      s.original = idOfReplay(*c, run.replayHash).value_or(0);
      return s;
    }
    s.id = number(inserted[0].at(0));
    // The player is the folded name; the name shown stays the first one written.
    const std::string key = run.nameKey.empty() ? foldName(run.name) : run.nameKey;
    const bool newPlayer = list(*c, "best", run, key, s.id);
    if (run.witnessed) {
      list(*c, "best_witnessed", run, key, s.id);
      s.witnessedRank = rankOf(*c, "best_witnessed", run, key).second;
    }
    if (const std::optional<int> n = boardNumber(run.board))
      c->query("INSERT INTO boards (board, pace, number, runs, players) VALUES ($1, $2, $3, 1, 1) "
               "ON CONFLICT (board, pace) DO UPDATE SET runs = boards.runs + 1, players = boards.players + $4",
               {run.board, run.pace, std::int64_t{*n}, std::int64_t{newPlayer ? 1 : 0}});
    const auto [best, rank] = rankOf(*c, "best", run, key);
    s.bestId = best.first;
    s.bestTime = best.second;
    s.listed = s.bestId == s.id;
    s.rank = rank;
    t.commit();
    // Only this process's caches need to hear of a run listed: the stamp in
    // the database is for what changes the boards behind a cache's back
    // (moderation), and a shared counter bumped by every store would make
    // PostgreSQL's writers wait for each other.
    if (s.listed) ++localStamp_;
    return s;
  }

  std::optional<std::int64_t> replayId(const std::string& replayHash) override {
    auto c = pool_.take();
    return idOfReplay(*c, replayHash);
  }

  std::vector<BoardRow> board(const std::string& board, const std::string& pace, int limit, bool witnessedOnly) override {
    auto c = pool_.take();
    const std::vector<Row> rows = c->query(
        std::string("SELECT b.run_id, b.name, b.time_seconds, r.submitted_at, r.witnessed FROM ") +
            (witnessedOnly ? "best_witnessed" : "best") +
            " b JOIN runs r ON r.id = b.run_id "
            "WHERE b.board = $1 AND b.pace = $2 AND r.hidden_reason IS NULL "
            "AND b.name_key NOT IN (SELECT name_key FROM hidden_names) ORDER BY b.time_seconds, b.run_id LIMIT $3",
        {board, pace, std::int64_t{limit}});
    std::vector<BoardRow> out;
    for (const Row& r : rows) {
      BoardRow b;
      b.rank = static_cast<int>(out.size()) + 1;
      b.id = number(r.at(0));
      b.name = r.at(1).value_or("");
      b.timeSeconds = static_cast<int>(number(r.at(2)));
      b.submittedAt = r.at(3).value_or("");
      b.witnessed = number(r.at(4)) != 0;
      out.push_back(std::move(b));
    }
    return out;
  }

  std::vector<BoardSummary> standardBoards(const std::string& pace, int limit) override {
    auto c = pool_.take();
    // The players shown are those listed less the hidden names among them
    // (a look-up per hidden name, never a count of a board's players); a
    // board whose every listed player is hidden is left out.
    const std::vector<Row> rows = c->query(
        "SELECT number, runs, shown, best FROM (SELECT s.number, s.runs, s.players, s.players - "
        "(SELECT count(*) FROM hidden_names h WHERE EXISTS (SELECT 1 FROM best b WHERE b.board = s.board "
        "AND b.pace = s.pace AND b.name_key = h.name_key)) AS shown, "
        "(SELECT min(b.time_seconds) FROM best b WHERE b.board = s.board AND b.pace = s.pace "
        "AND b.name_key NOT IN (SELECT name_key FROM hidden_names)) AS best "
        "FROM boards s WHERE s.pace = $1) listed WHERE shown > 0 ORDER BY runs DESC, players DESC, number LIMIT $2",
        {pace, std::int64_t{limit}});
    std::vector<BoardSummary> out;
    for (const Row& r : rows) {
      BoardSummary b;
      b.number = static_cast<int>(number(r.at(0)));
      b.runs = number(r.at(1));
      b.players = number(r.at(2));
      b.bestTime = r.at(3) ? static_cast<int>(number(r.at(3))) : 0;
      out.push_back(b);
    }
    return out;
  }

  std::optional<std::string> replay(std::int64_t id) override {
    auto c = pool_.take();
    const std::vector<Row> rows = c->query("SELECT replay FROM runs WHERE id = $1", {id});
    if (rows.empty()) return std::nullopt;
    return rows[0].at(0);
  }

  void createLive(const LiveRecord& live) override {
    // A writer like any other: on SQLite it queues with this process's
    // others (see store), never in the busy handler, where a deal among
    // runs being stored waited for seconds and held its I/O thread.
    std::unique_lock<std::mutex> oneWriter = sqliteWriter();
    auto c = pool_.take();
    c->query("INSERT INTO live_runs (id, token_hash, board, name, owner, dealt_at, state) VALUES ($1, $2, $3, $4, $5, $6, $7)",
             {live.id, live.tokenHash, live.board, live.name, live.owner, live.dealtAt, live.state});
  }

  std::optional<LiveRecord> live(const std::string& id) override {
    auto c = pool_.take();
    const std::vector<Row> rows = c->query(
        "SELECT id, token_hash, board, name, owner, dealt_at, state, rule, run_id FROM live_runs WHERE id = $1", {id});
    if (rows.empty()) return std::nullopt;
    const Row& r = rows[0];
    LiveRecord l;
    l.id = r.at(0).value_or("");
    l.tokenHash = r.at(1).value_or("");
    l.board = r.at(2).value_or("");
    l.name = r.at(3).value_or("");
    l.owner = r.at(4).value_or("");
    l.dealtAt = r.at(5).value_or("");
    l.state = r.at(6).value_or("");
    l.rule = r.at(7).value_or("");
    l.runId = r.at(8) ? number(r.at(8)) : 0;
    return l;
  }

  void updateLive(const std::string& id, const std::string& state, const std::string& rule, std::int64_t runId) override {
    std::unique_lock<std::mutex> oneWriter = sqliteWriter();
    auto c = pool_.take();
    if (runId)
      c->query("UPDATE live_runs SET state = $1, rule = $2, run_id = $3 WHERE id = $4", {state, rule, runId, id});
    else
      c->query("UPDATE live_runs SET state = $1, rule = $2 WHERE id = $3", {state, rule, id});
  }

  int schemaVersion() override {
    auto c = pool_.take();
    return static_cast<int>(number(c->query("SELECT coalesce(max(version), 0) FROM schema_migrations").at(0).at(0)));
  }

  bool hidden(std::int64_t id) override {
    auto c = pool_.take();
    const std::vector<Row> run = c->query("SELECT name, hidden_reason IS NOT NULL FROM runs WHERE id = $1", {id});
    if (run.empty()) return false;
    const std::string hiddenRun = run[0].at(1).value_or("");
    if (hiddenRun == "1" || hiddenRun == "t") return true;
    return !c->query("SELECT 1 FROM hidden_names WHERE name_key = $1", {foldName(run[0].at(0).value_or(""))}).empty();
  }

  bool nameHidden(const std::string& name) override {
    auto c = pool_.take();
    // Hidden as the boards compare names: case-folded.
    return !c->query("SELECT 1 FROM hidden_names WHERE name_key = $1", {foldName(name)}).empty();
  }

  std::int64_t runCount() override {
    auto c = pool_.take();
    return number(c->query("SELECT count(*) FROM runs").at(0).at(0));
  }

  bool hideRun(std::int64_t id, const std::string& reason, const std::string& at) override {
    return moderateRun(id, true, reason, at);
  }
  bool unhideRun(std::int64_t id, const std::string& at) override { return moderateRun(id, false, "", at); }

  bool hideName(const std::string& name, const std::string& reason, const std::string& at) override {
    return moderate([&](Connection& c) {
      // Kept as written, for the operator; compared as the boards compare names.
      return !c.query("INSERT INTO hidden_names (name_key, name, reason, hidden_at) VALUES ($1, $2, $3, $4) "
                      "ON CONFLICT (name_key) DO NOTHING RETURNING name",
                      {foldName(name), name, reason, at})
                  .empty();
    }, "hide-name", name, reason, at);
  }

  bool unhideName(const std::string& name, const std::string& at) override {
    return moderate([&](Connection& c) {
      return !c.query("DELETE FROM hidden_names WHERE name_key = $1 RETURNING name", {foldName(name)}).empty();
    }, "unhide-name", name, "", at);
  }

  std::vector<ModerationEntry> moderationLog() override {
    auto c = pool_.take();
    std::vector<ModerationEntry> out;
    for (const Row& r : c->query("SELECT id, at, action, target, reason FROM moderation_log ORDER BY id"))
      out.push_back({number(r.at(0)), r.at(1).value_or(""), r.at(2).value_or(""), r.at(3).value_or(""),
                     r.at(4).value_or("")});
    return out;
  }

  std::int64_t boardsStamp() override {
    auto c = pool_.take();
    // The database's part counts up from 0 and this process's from 0 too;
    // the two are kept apart in the one number by the high bits.
    return number(c->query("SELECT stamp FROM board_stamp WHERE id = 1").at(0).at(0)) * (std::int64_t{1} << 32) +
           (localStamp_.load() & 0xFFFF'FFFF);
  }

  void backup(const std::string& file) override {
    if (dialect_ == Dialect::postgresql)
      throw StorageError("a PostgreSQL hall is backed up with pg_dump and restored with pg_restore");
    auto c = pool_.take();
    // VACUUM INTO writes one consistent snapshot, what the write-ahead log
    // holds included, while other connections go on reading and writing.
    c->query("VACUUM INTO $1", {file});
  }

 private:
  // Hides or shows a run and lists its player's fastest run still shown.
  bool moderateRun(std::int64_t id, bool hide, const std::string& reason, const std::string& at) {
    return moderate([&](Connection& c) {
      const std::vector<Row> found =
          c.query("SELECT board, pace, name, hidden_reason IS NOT NULL FROM runs WHERE id = $1", {id});
      if (found.empty()) throw StorageError("there is no run " + std::to_string(id));
      if ((found[0].at(3).value_or("") == "1" || found[0].at(3).value_or("") == "t") == hide) return false;
      const std::string board = found[0].at(0).value_or(""), pace = found[0].at(1).value_or(""),
                        name = found[0].at(2).value_or("");
      if (hide) c.query("UPDATE runs SET hidden_reason = $2 WHERE id = $1", {id, reason});
      else c.query("UPDATE runs SET hidden_reason = NULL WHERE id = $1", {id});
      // The player is the folded name: on each list their listed run is
      // their fastest that is shown and no copy (on the witnessed list, a
      // witnessed one), the earliest on a tie, and the name shown stays the
      // one the list showed (else their first run's).
      const std::string key = foldName(name);
      std::int64_t firstId = INT64_MAX;
      std::string firstName;
      std::optional<std::pair<std::int64_t, std::int64_t>> fastest, fastestWitnessed;  // run id, seconds
      // The fold is the program's, not SQL's: the board's runs are sifted
      // here (moderation is rare).
      for (const Row& r : c.query("SELECT id, name, time_seconds, hidden_reason IS NULL AND copy_of IS NULL, witnessed "
                                  "FROM runs WHERE board = $1 AND pace = $2 ORDER BY time_seconds, id",
                                  {board, pace})) {
        const std::string runName = r.at(1).value_or("");
        if (foldName(runName) != key) continue;
        const std::int64_t runId = number(r.at(0));
        if (runId < firstId) firstId = runId, firstName = runName;
        const std::string open = r.at(3).value_or("");
        if (open != "1" && open != "t") continue;
        if (!fastest) fastest = std::pair{runId, number(r.at(2))};
        if (!fastestWitnessed && number(r.at(4)) != 0) fastestWitnessed = std::pair{runId, number(r.at(2))};
      }
      for (const auto& [table, run] : {std::pair{std::string("best"), fastest},
                                       std::pair{std::string("best_witnessed"), fastestWitnessed}}) {
        std::string shown = firstName;
        const std::vector<Row> listed = c.query(
            "SELECT name FROM " + table + " WHERE board = $1 AND pace = $2 AND name_key = $3", {board, pace, key});
        if (!listed.empty()) shown = listed[0].at(0).value_or("");
        c.query("DELETE FROM " + table + " WHERE board = $1 AND pace = $2 AND name_key = $3", {board, pace, key});
        if (run)
          c.query("INSERT INTO " + table +
                      " (board, pace, name, name_key, run_id, time_seconds) VALUES ($1, $2, $3, $4, $5, $6)",
                  {board, pace, shown, key, run->first, run->second});
        // The index counts the players listed: one whose only shown run was
        // hidden leaves the count, and comes back when it is shown again.
        if (table == "best" && listed.empty() != !run)
          c.query("UPDATE boards SET players = players + $3 WHERE board = $1 AND pace = $2",
                  {board, pace, std::int64_t{run ? 1 : -1}});
      }
      return true;
    }, hide ? "hide-run" : "unhide-run", std::to_string(id), reason, at);
  }

  // Runs one moderation step in a transaction with its log entry and a new
  // boards' stamp, when it changed anything.
  template <class Step>
  bool moderate(Step step, const std::string& action, const std::string& target, const std::string& reason,
                const std::string& at) {
    std::unique_lock<std::mutex> oneWriter = sqliteWriter();
    auto c = pool_.take();
    Transaction t(*c, true);
    if (!step(*c)) return false;
    c->query("INSERT INTO moderation_log (at, action, target, reason) VALUES ($1, $2, $3, $4)",
             {at, action, target, reason});
    c->query("UPDATE board_stamp SET stamp = stamp + 1 WHERE id = 1");
    t.commit();
    return true;
  }

  // This process's turn to write, on SQLite (one writer at a time); on
  // PostgreSQL no lock at all.
  std::unique_lock<std::mutex> sqliteWriter() {
    std::unique_lock<std::mutex> lock(writing_, std::defer_lock);
    if (dialect_ == Dialect::sqlite) lock.lock();
    return lock;
  }

  Dialect dialect_;
  ConnectionPool pool_;
  std::mutex writing_;
  std::atomic<std::int64_t> localStamp_ = 0;
};

}  // namespace

std::string standardBoardKey(int number) { return std::string(STANDARD_PREFIX) + std::to_string(number); }

std::string dailyBoardKey(const std::string& date) { return "daily:" + date; }

int newestSchema() { return MIGRATIONS[std::size(MIGRATIONS) - 1].version; }

DatabaseName classifyDatabase(const std::string& database) {
  DatabaseName d;
  d.target = database;
  if (database.starts_with("postgresql://") || database.starts_with("postgres://") ||
      std::regex_search(database, std::regex(R"(^\s*[A-Za-z_]+\s*=)"))) {
    d.kind = DatabaseName::postgresql;
    return d;
  }
  const auto refuse = [&](const std::string& why) {
    d.error = "--database '" + describeDatabase(database) + "' " + why +
              ": give the path of a SQLite file, a postgresql://... URL or libpq's \"dbname=... user=...\" form";
    return d;
  };
  if (database.empty()) return refuse("is empty");
  if (std::regex_search(database, std::regex(R"(^[A-Za-z][A-Za-z0-9+.-]*:)")))
    return refuse("names a kind of database this hall does not use");
  struct stat st{};
  if (stat(database.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) return refuse("is not a file");
  return d;
}

std::unique_ptr<Storage> openStorage(const std::string& database) {
  const DatabaseName d = classifyDatabase(database);
  if (!d.error.empty()) throw StorageError(d.error);
  if (d.kind == DatabaseName::postgresql)
    return std::make_unique<DatabaseStorage>(Dialect::postgresql, [database] { return openPostgres(database); });
  return std::make_unique<DatabaseStorage>(Dialect::sqlite, [database] { return openSqlite(database); });
}

void restoreBackup(const std::string& file, const std::string& database) {
  const DatabaseName d = classifyDatabase(database);
  if (!d.error.empty()) throw StorageError(d.error);
  if (d.kind == DatabaseName::postgresql)
    throw StorageError("a PostgreSQL hall is restored with pg_restore from a pg_dump archive");
  struct stat st{};
  if (stat(file.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) throw StorageError("there is no backup file " + file);
  {
    // The backup is read first, and refused unless it is a hall's database
    // this program can migrate.
    auto from = openSqliteReadOnly(file);
    std::vector<Row> version;
    try {
      version = from->query("SELECT coalesce(max(version), 0) FROM schema_migrations");
    } catch (const StorageError&) {
      throw StorageError(file + " is not a backup of a hall");
    }
    const std::int64_t v = number(version.at(0).at(0));
    if (v > newestSchema())
      throw StorageError("the backup's schema is version " + std::to_string(v) + ", newer than this program's (version " +
                         std::to_string(newestSchema()) + ")");
  }
  {
    auto into = openSqlite(database);
    const bool tables = !into->query("SELECT 1 FROM sqlite_master WHERE name = 'runs'").empty();
    if (tables && number(into->query("SELECT count(*) FROM runs").at(0).at(0)) > 0)
      throw StorageError("the database " + database + " already holds runs: a backup is restored into a new hall");
  }
  copySqlite(file, database);
  openStorage(database);  // brings an older backup up to this program's schema
}

void migrateOnlyTo(const std::string& database, int version) {
  if (classifyDatabase(database).kind == DatabaseName::postgresql) {
    auto c = openPostgres(database);
    migrate(*c, Dialect::postgresql, version);
  } else {
    auto c = openSqlite(database);
    migrate(*c, Dialect::sqlite, version);
  }
}

std::string describeDatabase(const std::string& database) {
  if (!(database.starts_with("postgresql://") || database.starts_with("postgres://") ||
        std::regex_search(database, std::regex(R"(^\s*[A-Za-z_]+\s*=)"))))
    return database;
  std::string out = database;
  // postgresql://user:password@host/db: the password is dropped.
  const std::size_t scheme = out.find("://") == std::string::npos ? std::string::npos : out.find("://") + 3;
  const std::size_t at = scheme == std::string::npos ? scheme : out.find('@', scheme);
  const std::size_t colon = scheme == std::string::npos ? scheme : out.find(':', scheme);
  if (at != std::string::npos && colon != std::string::npos && colon < at)
    out = out.substr(0, colon) + ":***" + out.substr(at);
  // ...?password=secret&... or "... password=secret ...": so is this one.
  for (std::size_t p = out.find("password="); p != std::string::npos; p = out.find("password=", p + 1)) {
    const std::size_t from = p + 9;
    const std::size_t to = std::min(out.find_first_of("& ", from), out.size());
    out.replace(from, to - from, "***");
  }
  return out;
}

}  // namespace sq::hall
