// The hall's storage logic, written once over a Connection: the migrations,
// storing a run with its board's best, and reading boards and replays.
#include <sys/stat.h>

#include <algorithm>
#include <mutex>
#include <regex>
#include <string_view>

#include <atomic>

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
    // The program's version with each run; moderation (hidden runs and
    // names, and the log of who was hidden and why); the boards' stamp.
    {2,
     R"(ALTER TABLE runs ADD COLUMN program_version TEXT NOT NULL DEFAULT '';
        ALTER TABLE runs ADD COLUMN hidden_reason TEXT;
        CREATE TABLE hidden_names (name TEXT PRIMARY KEY, reason TEXT NOT NULL, hidden_at TEXT NOT NULL);
        CREATE TABLE moderation_log (
          id INTEGER PRIMARY KEY AUTOINCREMENT,
          at TEXT NOT NULL,
          action TEXT NOT NULL,
          target TEXT NOT NULL,
          reason TEXT NOT NULL);
        CREATE TABLE board_stamp (id INTEGER PRIMARY KEY CHECK (id = 1), stamp INTEGER NOT NULL);
        INSERT INTO board_stamp (id, stamp) VALUES (1, 0);
        CREATE INDEX runs_by_player ON runs (board, name, time_seconds, id);)",
     R"(ALTER TABLE runs ADD COLUMN program_version TEXT NOT NULL DEFAULT '';
        ALTER TABLE runs ADD COLUMN hidden_reason TEXT;
        CREATE TABLE hidden_names (name TEXT PRIMARY KEY, reason TEXT NOT NULL, hidden_at TEXT NOT NULL);
        CREATE TABLE moderation_log (
          id BIGINT GENERATED ALWAYS AS IDENTITY PRIMARY KEY,
          at TEXT NOT NULL,
          action TEXT NOT NULL,
          target TEXT NOT NULL,
          reason TEXT NOT NULL);
        CREATE TABLE board_stamp (id INTEGER PRIMARY KEY CHECK (id = 1), stamp BIGINT NOT NULL);
        INSERT INTO board_stamp (id, stamp) VALUES (1, 0);
        CREATE INDEX runs_by_player ON runs (board, name, time_seconds, id);)"},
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
  const int newest = newestSchema();
  if (applied > newest)
    throw StorageError("the database's schema is version " + std::to_string(applied) +
                       ", newer than this program's (version " + std::to_string(newest) +
                       "): it was used by a newer shimmerquestling-hall; run that one, or restore a backup");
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
        "INSERT INTO runs (board, name, time_seconds, keys, submitted_at, replay, replay_hash, program_version) "
        "VALUES ($1, $2, $3, $4, $5, $6, $7, $8) ON CONFLICT (replay_hash) DO NOTHING RETURNING id",
        {run.board, run.name, std::int64_t{run.timeSeconds}, run.keys, run.submittedAt, run.replay, run.replayHash,
         run.programVersion});
    if (inserted.empty()) {
      s.duplicate = true;
      return s;  // rolled back: nothing was written
    }
    s.id = number(inserted[0].at(0));
    c->query(
        "INSERT INTO best (board, name, run_id, time_seconds) VALUES ($1, $2, $3, $4) "
        "ON CONFLICT (board, name) DO UPDATE SET run_id = excluded.run_id, time_seconds = excluded.time_seconds "
        "WHERE excluded.time_seconds < best.time_seconds",
        {run.board, run.name, s.id, std::int64_t{run.timeSeconds}});
    const std::vector<Row> best =
        c->query("SELECT run_id, time_seconds FROM best WHERE board = $1 AND name = $2", {run.board, run.name});
    s.bestId = number(best.at(0).at(0));
    s.bestTime = static_cast<int>(number(best.at(0).at(1)));
    s.listed = s.bestId == s.id;
    const std::vector<Row> ahead = c->query(
        "SELECT count(*) FROM best WHERE board = $1 AND (time_seconds < $2 OR (time_seconds = $2 AND run_id < $3)) "
        "AND name NOT IN (SELECT name FROM hidden_names)",
        {run.board, std::int64_t{s.bestTime}, s.bestId});
    s.rank = static_cast<int>(number(ahead.at(0).at(0))) + 1;
    t.commit();
    // Only this process's caches need to hear of a run listed: the stamp in
    // the database is for what changes the boards behind a cache's back
    // (moderation), and a shared counter bumped by every store would make
    // PostgreSQL's writers wait for each other.
    if (s.listed) ++localStamp_;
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
        "WHERE b.board = $1 AND r.hidden_reason IS NULL AND b.name NOT IN (SELECT name FROM hidden_names) "
        "ORDER BY b.time_seconds, b.run_id LIMIT $2",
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

  bool hidden(std::int64_t id) override {
    auto c = pool_.take();
    return !c->query("SELECT 1 FROM runs r WHERE r.id = $1 AND (r.hidden_reason IS NOT NULL OR "
                     "r.name IN (SELECT name FROM hidden_names))",
                     {id})
                .empty();
  }

  bool nameHidden(const std::string& name) override {
    auto c = pool_.take();
    return !c->query("SELECT 1 FROM hidden_names WHERE name = $1", {name}).empty();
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
      return !c.query("INSERT INTO hidden_names (name, reason, hidden_at) VALUES ($1, $2, $3) "
                      "ON CONFLICT (name) DO NOTHING RETURNING name",
                      {name, reason, at})
                  .empty();
    }, "hide-name", name, reason, at);
  }

  bool unhideName(const std::string& name, const std::string& at) override {
    return moderate([&](Connection& c) {
      return !c.query("DELETE FROM hidden_names WHERE name = $1 RETURNING name", {name}).empty();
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
      const std::vector<Row> found = c.query("SELECT board, name, hidden_reason IS NOT NULL FROM runs WHERE id = $1", {id});
      if (found.empty()) throw StorageError("there is no run " + std::to_string(id));
      if ((found[0].at(2).value_or("") == "1" || found[0].at(2).value_or("") == "t") == hide) return false;
      const std::string board = found[0].at(0).value_or(""), name = found[0].at(1).value_or("");
      if (hide) c.query("UPDATE runs SET hidden_reason = $2 WHERE id = $1", {id, reason});
      else c.query("UPDATE runs SET hidden_reason = NULL WHERE id = $1", {id});
      // The player's listed run is their fastest that is shown, the earliest on a tie.
      c.query("DELETE FROM best WHERE board = $1 AND name = $2", {board, name});
      c.query("INSERT INTO best (board, name, run_id, time_seconds) "
              "SELECT board, name, id, time_seconds FROM runs WHERE board = $1 AND name = $2 AND hidden_reason IS NULL "
              "ORDER BY time_seconds, id LIMIT 1",
              {board, name});
      return true;
    }, hide ? "hide-run" : "unhide-run", std::to_string(id), reason, at);
  }

  // Runs one moderation step in a transaction with its log entry and a new
  // boards' stamp, when it changed anything.
  template <class Step>
  bool moderate(Step step, const std::string& action, const std::string& target, const std::string& reason,
                const std::string& at) {
    std::unique_lock<std::mutex> oneWriter(writing_, std::defer_lock);
    if (dialect_ == Dialect::sqlite) oneWriter.lock();
    auto c = pool_.take();
    Transaction t(*c, true);
    if (!step(*c)) return false;
    c->query("INSERT INTO moderation_log (at, action, target, reason) VALUES ($1, $2, $3, $4)",
             {at, action, target, reason});
    c->query("UPDATE board_stamp SET stamp = stamp + 1 WHERE id = 1");
    t.commit();
    return true;
  }

  Dialect dialect_;
  ConnectionPool pool_;
  std::mutex writing_;
  std::atomic<std::int64_t> localStamp_ = 0;
};

}  // namespace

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
