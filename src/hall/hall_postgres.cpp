// PostgreSQL through libpq: statements prepared once per connection, every
// value a bound parameter.
#include <libpq-fe.h>

#include <map>

#include "hall/hall_database.h"

namespace sq::hall {
namespace {

// Owns the libpq handle and remembers which statements this session has prepared. Prepared names
// belong to one session, so the map must not be shared between connections.
class PostgresConnection final : public Connection {
 public:
  explicit PostgresConnection(const std::string& conninfo) : pg_(PQconnectdb(conninfo.c_str())) {
    // The destructor does not run when a constructor throws, so the handle is released here, after
    // its message has been copied.
    if (PQstatus(pg_) != CONNECTION_OK) {
      const std::string why = pg_ ? PQerrorMessage(pg_) : "out of memory";
      PQfinish(pg_);
      pg_ = nullptr;
      throw StorageError("cannot connect to PostgreSQL: " + trimmed(why));
    }
    PQsetNoticeProcessor(pg_, [](void*, const char*) {}, nullptr);  // "relation exists" notices are not news
  }
  ~PostgresConnection() override { PQfinish(pg_); }

  std::vector<Row> query(const std::string& sql, const std::vector<Param>& params) override {
    const std::string& name = prepared(sql, static_cast<int>(params.size()));
    std::vector<std::string> texts;
    texts.reserve(params.size());
    for (const Param& p : params)
      texts.push_back(std::holds_alternative<std::int64_t>(p) ? std::to_string(std::get<std::int64_t>(p))
                                                               : std::get<std::string>(p));
    // These pointers look into texts, so they are taken only once texts is complete, and texts
    // must outlive the call below.
    std::vector<const char*> values;
    for (const std::string& t : texts) values.push_back(t.c_str());
    PGresult* r = PQexecPrepared(pg_, name.c_str(), static_cast<int>(values.size()), values.data(), nullptr, nullptr, 0);
    check(r, "running a statement");
    std::vector<Row> rows;
    for (int i = 0; i < PQntuples(r); ++i) {
      Row row;
      for (int col = 0; col < PQnfields(r); ++col) {
        // An SQL NULL becomes an empty optional, which keeps it distinct from an empty string.
        if (PQgetisnull(r, i, col)) row.emplace_back();
        else row.emplace_back(std::string(PQgetvalue(r, i, col), static_cast<std::size_t>(PQgetlength(r, i, col))));
      }
      rows.push_back(std::move(row));
    }
    PQclear(r);
    return rows;
  }

  // The flag is not needed here: PostgreSQL takes its row locks as statements write.
  void begin(bool) override { script("BEGIN"); }
  void commit() override { script("COMMIT"); }
  void rollback() override { script("ROLLBACK"); }

  // PQexec accepts several statements in one string, which a prepared statement does not, and
  // returns the last result.
  void script(const std::string& sql) override {
    PGresult* r = PQexec(pg_, sql.c_str());
    check(r, "running a statement");
    PQclear(r);
  }

  bool broken() const override { return PQstatus(pg_) != CONNECTION_OK; }

 private:
  static std::string trimmed(std::string s) {
    while (!s.empty() && (s.back() == '\n' || s.back() == ' ')) s.pop_back();
    for (char& c : s)
      if (c == '\n') c = ' ';
    return s;
  }

  // Clears a result that is not a success and throws; leaves one that is to the caller.
  void check(PGresult* r, const char* doing) {
    const ExecStatusType status = PQresultStatus(r);
    if (status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK) return;
    // The message belongs to the result, so it is copied before PQclear. A null result has no
    // message of its own, so the connection's is used.
    const std::string why = trimmed(r ? PQresultErrorMessage(r) : PQerrorMessage(pg_));
    PQclear(r);
    throw StorageError(std::string("the database failed ") + doing + ": " + why);
  }

  // The SQL text is the key and names run s0, s1, and so on. A failed prepare adds nothing, so its
  // name is used again. Each new text stays prepared for the life of the connection, so values
  // belong in parameters, not in the text.
  const std::string& prepared(const std::string& sql, int count) {
    auto it = names_.find(sql);
    if (it != names_.end()) return it->second;
    std::string name = "s" + std::to_string(names_.size());
    PGresult* r = PQprepare(pg_, name.c_str(), sql.c_str(), count, nullptr);
    check(r, "preparing a statement");
    PQclear(r);
    return names_.emplace(sql, std::move(name)).first->second;
  }

  PGconn* pg_;
  std::map<std::string, std::string> names_;
};

}  // namespace

std::unique_ptr<Connection> openPostgres(const std::string& conninfo) {
  return std::make_unique<PostgresConnection>(conninfo);
}

}  // namespace sq::hall
