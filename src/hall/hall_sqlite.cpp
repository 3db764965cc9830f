// The embedded database: a SQLite file in write-ahead-log mode, synced in
// full at every commit, so that a crash or a kill loses no committed run.
#include <sqlite3.h>

#include <chrono>
#include <map>
#include <thread>

#include "hall/hall_database.h"

namespace sq::hall {
namespace {

constexpr int BUSY_TIMEOUT_MS = 10000;

class SqliteConnection final : public Connection {
 public:
  explicit SqliteConnection(const std::string& path, bool readOnly = false) {
    const int flags =
        (readOnly ? SQLITE_OPEN_READONLY : SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE) | SQLITE_OPEN_NOMUTEX;
    if (sqlite3_open_v2(path.c_str(), &db_, flags, nullptr) != SQLITE_OK) {
      const std::string why = db_ ? sqlite3_errmsg(db_) : "out of memory";
      sqlite3_close(db_);
      db_ = nullptr;
      throw StorageError("cannot open the database " + path + ": " + why);
    }
    // A writer waits for another process's or thread's transaction rather than failing.
    sqlite3_busy_timeout(db_, BUSY_TIMEOUT_MS);
    if (readOnly) return;
    try {
      enterWriteAheadLog(path);
      script("PRAGMA synchronous = FULL; PRAGMA foreign_keys = ON;");
      const std::vector<Row> mode = query("PRAGMA journal_mode", {});
      if (mode.empty() || mode[0].at(0).value_or("") != "wal")
        throw StorageError("the database " + path + " cannot be put in write-ahead-log mode");
    } catch (...) {
      close();
      throw;
    }
  }
  ~SqliteConnection() override { close(); }

  std::vector<Row> query(const std::string& sql, const std::vector<Param>& params) override {
    sqlite3_stmt* st = statement(sql);
    sqlite3_reset(st);
    sqlite3_clear_bindings(st);
    for (std::size_t i = 0; i < params.size(); ++i) {
      // Parameters are named $1, $2, ...: bound by name, wherever they stand.
      const int at = sqlite3_bind_parameter_index(st, ("$" + std::to_string(i + 1)).c_str());
      if (at == 0) continue;
      int rc;
      if (const auto* n = std::get_if<std::int64_t>(&params[i])) {
        rc = sqlite3_bind_int64(st, at, *n);
      } else {
        const std::string& text = std::get<std::string>(params[i]);
        rc = sqlite3_bind_text(st, at, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
      }
      if (rc != SQLITE_OK) fail("binding a parameter");
    }
    std::vector<Row> rows;
    for (;;) {
      const int rc = sqlite3_step(st);
      if (rc == SQLITE_DONE) break;
      if (rc != SQLITE_ROW) {
        sqlite3_reset(st);
        fail("running a statement");
      }
      Row row;
      for (int col = 0; col < sqlite3_column_count(st); ++col) {
        if (sqlite3_column_type(st, col) == SQLITE_NULL) {
          row.emplace_back();
        } else {
          const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(st, col));
          row.emplace_back(std::string(text, static_cast<std::size_t>(sqlite3_column_bytes(st, col))));
        }
      }
      rows.push_back(std::move(row));
    }
    sqlite3_reset(st);
    return rows;
  }

  void begin(bool writes) override { script(writes ? "BEGIN IMMEDIATE" : "BEGIN"); }
  void commit() override { script("COMMIT"); }
  void rollback() override { script("ROLLBACK"); }

  void script(const std::string& sql) override {
    char* message = nullptr;
    if (sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &message) != SQLITE_OK) {
      const std::string why = message ? message : sqlite3_errmsg(db_);
      sqlite3_free(message);
      throw StorageError("the database refused a statement: " + why);
    }
  }

  bool broken() const override { return broken_; }
  sqlite3* handle() { return db_; }

 private:
  sqlite3_stmt* statement(const std::string& sql) {
    auto it = statements_.find(sql);
    if (it != statements_.end()) return it->second;
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(db_, sql.c_str(), static_cast<int>(sql.size()), &st, nullptr) != SQLITE_OK)
      fail("preparing a statement");
    statements_.emplace(sql, st);
    return st;
  }

  // Switching a new file to write-ahead-log mode takes the file's exclusive
  // lock from a shared one. Two processes opening the same new file at once
  // both hold the shared lock, which SQLite sees as a deadlock: one of them
  // is told "database is locked" at once, without its busy handler. It tries
  // again until the busy timeout has passed; by then the other has switched
  // the file, and asking again just reads the mode.
  void enterWriteAheadLog(const std::string& path) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(BUSY_TIMEOUT_MS);
    for (;;) {
      const int rc = sqlite3_exec(db_, "PRAGMA journal_mode = WAL", nullptr, nullptr, nullptr);
      if (rc == SQLITE_OK) return;
      if ((rc & 0xFF) != SQLITE_BUSY || std::chrono::steady_clock::now() >= until)
        throw StorageError("the database " + path + " cannot be put in write-ahead-log mode: " + sqlite3_errmsg(db_));
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }

  [[noreturn]] void fail(const char* doing) {
    const int code = sqlite3_extended_errcode(db_);
    // Errors that say the file itself is unusable end this connection.
    if ((code & 0xFF) == SQLITE_CORRUPT || (code & 0xFF) == SQLITE_IOERR || (code & 0xFF) == SQLITE_NOTADB)
      broken_ = true;
    throw StorageError(std::string("the database failed ") + doing + ": " + sqlite3_errmsg(db_));
  }

  void close() {
    for (auto& [sql, st] : statements_) sqlite3_finalize(st);
    statements_.clear();
    if (db_) sqlite3_close(db_);
    db_ = nullptr;
  }

  sqlite3* db_ = nullptr;
  std::map<std::string, sqlite3_stmt*> statements_;
  bool broken_ = false;
};

}  // namespace

std::unique_ptr<Connection> openSqlite(const std::string& path) { return std::make_unique<SqliteConnection>(path); }

std::unique_ptr<Connection> openSqliteReadOnly(const std::string& path) {
  return std::make_unique<SqliteConnection>(path, true);
}

void copySqlite(const std::string& from, const std::string& to) {
  SqliteConnection source(from, true);
  SqliteConnection target(to);
  sqlite3_backup* b = sqlite3_backup_init(target.handle(), "main", source.handle(), "main");
  if (!b) throw StorageError("cannot copy " + from + " into " + to + ": " + sqlite3_errmsg(target.handle()));
  const int rc = sqlite3_backup_step(b, -1);
  sqlite3_backup_finish(b);
  if (rc != SQLITE_DONE)
    throw StorageError("cannot copy " + from + " into " + to + ": " + sqlite3_errmsg(target.handle()));
  // The copy takes the backup's journal mode; the hall's file is in WAL mode.
  target.script("PRAGMA journal_mode = WAL");
}

}  // namespace sq::hall
