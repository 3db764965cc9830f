// The hall's storage logic, written once over a Connection: the migrations,
// storing a run with its board's best, and reading boards and replays.
#include <algorithm>
#include <mutex>
#include <string_view>

#include "hall/hall_database.h"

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
};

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
    // Names compared case-folded: one player a folded name on each board,
    // shown as first written. Rows stored before are folded in ASCII, and
    // of a player listed under several cases the fastest run stays.
    {2,
     R"(ALTER TABLE best ADD COLUMN name_key TEXT;
        UPDATE best SET name_key = lower(name);
        DELETE FROM best WHERE EXISTS (
          SELECT 1 FROM best o WHERE o.board = best.board AND o.name_key = best.name_key
            AND (o.time_seconds < best.time_seconds OR (o.time_seconds = best.time_seconds AND o.run_id < best.run_id)));
        CREATE UNIQUE INDEX best_by_name_key ON best (board, name_key);)",
     R"(ALTER TABLE best ADD COLUMN name_key TEXT;
        UPDATE best SET name_key = lower(name);
        DELETE FROM best WHERE EXISTS (
          SELECT 1 FROM best o WHERE o.board = best.board AND o.name_key = best.name_key
            AND (o.time_seconds < best.time_seconds OR (o.time_seconds = best.time_seconds AND o.run_id < best.run_id)));
        CREATE UNIQUE INDEX best_by_name_key ON best (board, name_key);)"},
};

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

void migrate(Connection& c, Dialect dialect) {
  Transaction t(c, true);
  if (dialect == Dialect::postgresql) c.query("SELECT pg_advisory_xact_lock($1)", {MIGRATION_LOCK});
  c.script("CREATE TABLE IF NOT EXISTS schema_migrations (version INTEGER PRIMARY KEY, applied_at TEXT NOT NULL)");
  const std::vector<Row> rows = c.query("SELECT coalesce(max(version), 0) FROM schema_migrations");
  const std::int64_t applied = number(rows.at(0).at(0));
  const int newest = MIGRATIONS[std::size(MIGRATIONS) - 1].version;
  if (applied > newest)
    throw StorageError("the database's schema (version " + std::to_string(applied) +
                       ") is newer than this program knows (" + std::to_string(newest) + ")");
  for (const Migration& m : MIGRATIONS) {
    if (m.version <= applied) continue;
    c.script(dialect == Dialect::sqlite ? m.sqlite : m.postgresql);
    c.query("INSERT INTO schema_migrations (version, applied_at) VALUES ($1, $2)",
            {std::int64_t{m.version}, std::string(dialect == Dialect::sqlite ? "sqlite" : "postgresql")});
  }
  t.commit();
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
    std::unique_lock<std::mutex> oneWriter(writing_, std::defer_lock);
    if (dialect_ == Dialect::sqlite) oneWriter.lock();
    auto c = pool_.take();
    Transaction t(*c, true);
    Stored s;
    const std::vector<Row> inserted = c->query(
        "INSERT INTO runs (board, name, time_seconds, keys, submitted_at, replay, replay_hash) "
        "VALUES ($1, $2, $3, $4, $5, $6, $7) ON CONFLICT (replay_hash) DO NOTHING RETURNING id",
        {run.board, run.name, std::int64_t{run.timeSeconds}, run.keys, run.submittedAt, run.replay, run.replayHash});
    if (inserted.empty()) {
      s.duplicate = true;
      return s;  // rolled back: nothing was written
    }
    s.id = number(inserted[0].at(0));
    // The player is the folded name; the name shown stays the first one written.
    const std::string& key = run.nameKey.empty() ? run.name : run.nameKey;
    c->query(
        "INSERT INTO best (board, name, name_key, run_id, time_seconds) VALUES ($1, $2, $3, $4, $5) "
        "ON CONFLICT (board, name_key) DO UPDATE SET run_id = excluded.run_id, time_seconds = excluded.time_seconds "
        "WHERE excluded.time_seconds < best.time_seconds",
        {run.board, run.name, key, s.id, std::int64_t{run.timeSeconds}});
    const std::vector<Row> best =
        c->query("SELECT run_id, time_seconds FROM best WHERE board = $1 AND name_key = $2", {run.board, key});
    s.bestId = number(best.at(0).at(0));
    s.bestTime = static_cast<int>(number(best.at(0).at(1)));
    s.listed = s.bestId == s.id;
    const std::vector<Row> ahead = c->query(
        "SELECT count(*) FROM best WHERE board = $1 AND (time_seconds < $2 OR (time_seconds = $2 AND run_id < $3))",
        {run.board, std::int64_t{s.bestTime}, s.bestId});
    s.rank = static_cast<int>(number(ahead.at(0).at(0))) + 1;
    t.commit();
    return s;
  }

  bool hasReplay(const std::string& replayHash) override {
    auto c = pool_.take();
    return !c->query("SELECT 1 FROM runs WHERE replay_hash = $1", {replayHash}).empty();
  }

  std::vector<BoardRow> board(const std::string& board, int limit) override {
    auto c = pool_.take();
    const std::vector<Row> rows = c->query(
        "SELECT b.run_id, b.name, b.time_seconds, r.submitted_at FROM best b JOIN runs r ON r.id = b.run_id "
        "WHERE b.board = $1 ORDER BY b.time_seconds, b.run_id LIMIT $2",
        {board, std::int64_t{limit}});
    std::vector<BoardRow> out;
    for (const Row& r : rows) {
      BoardRow b;
      b.rank = static_cast<int>(out.size()) + 1;
      b.id = number(r.at(0));
      b.name = r.at(1).value_or("");
      b.timeSeconds = static_cast<int>(number(r.at(2)));
      b.submittedAt = r.at(3).value_or("");
      out.push_back(std::move(b));
    }
    return out;
  }

  std::optional<std::string> replay(std::int64_t id) override {
    auto c = pool_.take();
    const std::vector<Row> rows = c->query("SELECT replay FROM runs WHERE id = $1", {id});
    if (rows.empty()) return std::nullopt;
    return rows[0].at(0);
  }

  int schemaVersion() override {
    auto c = pool_.take();
    return static_cast<int>(number(c->query("SELECT coalesce(max(version), 0) FROM schema_migrations").at(0).at(0)));
  }

 private:
  Dialect dialect_;
  ConnectionPool pool_;
  std::mutex writing_;
};

bool isPostgres(std::string_view database) {
  return database.starts_with("postgresql://") || database.starts_with("postgres://");
}

}  // namespace

std::unique_ptr<Storage> openStorage(const std::string& database) {
  if (isPostgres(database))
    return std::make_unique<DatabaseStorage>(Dialect::postgresql, [database] { return openPostgres(database); });
  return std::make_unique<DatabaseStorage>(Dialect::sqlite, [database] { return openSqlite(database); });
}

std::string describeDatabase(const std::string& database) {
  if (!isPostgres(database)) return database;
  std::string out = database;
  // postgresql://user:password@host/db: the password is dropped.
  const std::size_t scheme = out.find("://") + 3;
  const std::size_t at = out.find('@', scheme);
  const std::size_t colon = out.find(':', scheme);
  if (at != std::string::npos && colon != std::string::npos && colon < at)
    out = out.substr(0, colon) + ":***" + out.substr(at);
  // ...?password=secret&...: so is this one.
  for (std::size_t p = out.find("password="); p != std::string::npos; p = out.find("password=", p + 1)) {
    const std::size_t from = p + 9;
    const std::size_t to = std::min(out.find('&', from), out.size());
    out.replace(from, to - from, "***");
  }
  return out;
}

}  // namespace sq::hall
