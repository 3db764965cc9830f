// The little the hall's storage needs of a database connection: statements
// with bound parameters only, rows of text, transactions. SQLite and
// PostgreSQL each implement it; the storage logic is written once above it.
#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "hall/hall_storage.h"

namespace sq::hall {

using Param = std::variant<std::int64_t, std::string>;
using Row = std::vector<std::optional<std::string>>;

// One connection, used by one thread at a time. Statements number their
// parameters $1, $2, ... in both dialects. Every call throws StorageError.
class Connection {
 public:
  virtual ~Connection() = default;
  virtual std::vector<Row> query(const std::string& sql, const std::vector<Param>& params = {}) = 0;
  // Starts a transaction; `writes`: it will write (SQLite takes the write lock at once).
  virtual void begin(bool writes) = 0;
  virtual void commit() = 0;
  virtual void rollback() = 0;
  // Runs a script of statements without parameters (the migrations).
  virtual void script(const std::string& sql) = 0;
  // True once an error means the connection cannot be used again.
  virtual bool broken() const = 0;
};

enum class Dialect { sqlite, postgresql };

// Opens a new connection; throws StorageError.
using Connect = std::function<std::unique_ptr<Connection>()>;

// Connections kept open for reuse, one handed to each caller at a time.
class ConnectionPool {
 public:
  explicit ConnectionPool(Connect connect) : connect_(std::move(connect)) {}
  class Lease {
   public:
    Lease(ConnectionPool& pool, std::unique_ptr<Connection> c) : pool_(pool), c_(std::move(c)) {}
    Lease(const Lease&) = delete;
    ~Lease() { pool_.giveBack(std::move(c_)); }
    Connection* operator->() { return c_.get(); }
    Connection& operator*() { return *c_; }

   private:
    ConnectionPool& pool_;
    std::unique_ptr<Connection> c_;
  };
  Lease take();

 private:
  void giveBack(std::unique_ptr<Connection> c);
  Connect connect_;
  std::mutex mutex_;
  std::vector<std::unique_ptr<Connection>> idle_;
};

std::unique_ptr<Connection> openSqlite(const std::string& path);
// A SQLite file opened to be read alone (a backup being checked).
std::unique_ptr<Connection> openSqliteReadOnly(const std::string& path);
// Copies the SQLite database `from` over the one at `to`, page by page, in
// one step that readers of `to` see whole or not at all.
void copySqlite(const std::string& from, const std::string& to);
std::unique_ptr<Connection> openPostgres(const std::string& conninfo);

}  // namespace sq::hall
