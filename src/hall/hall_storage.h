// Where the hall keeps its runs: one interface over SQLite (the embedded
// default, a file in the data folder) and PostgreSQL (shared by several
// service processes). Both hold the same schema, built by the same numbered
// migrations when the storage opens, and behave the same. The database is
// the only truth: nothing a process keeps decides what is stored or ranked.
#pragma once
#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace sq::hall {

// The database could not do what was asked (it is down, the disk is full);
// the message says why, without any password.
struct StorageError : std::runtime_error {
  using std::runtime_error::runtime_error;
};
// The database was reached but its schema is newer than this program's:
// waiting changes nothing, so the service says so and ends.
struct SchemaTooNew : StorageError {
  using StorageError::StorageError;
};

// The board a run ranks on, as the storage names it: a standard game's
// numbered board, "standard:N" (0-65535), or a date's, "daily:YYYY-MM-DD".
std::string standardBoardKey(int number);
std::string dailyBoardKey(const std::string& date);

// Which boards a run ranks on: people's, or the machine boards, kept apart.
inline constexpr const char* PERSON_PACE = "person";
inline constexpr const char* MACHINE_PACE = "machine";

// A verified run to keep.
struct RunRecord {
  std::string board;        // standardBoardKey or dailyBoardKey
  std::string pace = PERSON_PACE;
  std::string name;         // normalised, as written: a player's first run on a board names them there
  std::string nameKey;      // case-folded: one player a key on a board; empty: folded from the name
  int timeSeconds = 0;
  std::int64_t keys = 0;
  std::string submittedAt;  // UTC, "YYYY-MM-DDTHH:MM:SSZ"
  std::string replay;       // the replay's text as it was submitted
  std::string replayHash;   // SHA-256 of the replay in its canonical form, hex: two equal replays are one run
  std::string keysDigest;   // SHA-256 of the keys' bytes in order, hex, moments left out
  std::vector<double> keyMoments;  // every key's moment, in order: with the digest, what tells a copy
  std::string programVersion;  // the version of the program that recorded it, when the replay says
  // Played live on a board the hall dealt, its keys seen arriving as they
  // were played: it ranks on the board and on its witnessed list too.
  bool witnessed = false;
};

struct Stored {
  bool duplicate = false;   // the same replay was stored before: nothing was stored now
  bool copy = false;        // a stored run on the same board has the same keys at the same moments
                            // (the verifier's sameRun): nothing was stored now
  std::int64_t original = 0;  // the stored run a duplicate or a copy repeats
  std::int64_t id = 0;      // the new run
  bool listed = false;      // it is now its player's run on the board
  std::int64_t bestId = 0;  // the player's listed run (this one when listed)
  int bestTime = 0;
  int rank = 0;             // the listed run's place on the board, from 1
  int witnessedRank = 0;    // a witnessed run: its player's witnessed run's place on the witnessed list
};

// One entry of the moderation log.
struct ModerationEntry {
  std::int64_t id = 0;
  std::string at;      // UTC, "YYYY-MM-DDTHH:MM:SSZ"
  std::string action;  // "hide-run", "unhide-run", "hide-name", "unhide-name"
  std::string target;  // the run's id or the name
  std::string reason;
};

// A standard board that has runs, for the index of boards.
struct BoardSummary {
  int number = 0;
  std::int64_t runs = 0;     // runs stored on it (copies are never stored)
  std::int64_t players = 0;  // names listed on it
  int bestTime = 0;
};

struct BoardRow {
  int rank = 0;
  std::int64_t id = 0;
  std::string name;
  int timeSeconds = 0;
  std::string submittedAt;
  bool witnessed = false;
};

// A live run as the database keeps it, so that every hall on one database
// knows a run's id, whose it is and how it ended. The token is kept only as
// its digest; the run's lines and offsets live in the process it is played on.
struct LiveRecord {
  std::string id;          // random hex, the run's name in every request
  std::string tokenHash;   // SHA-256 of the token, hex
  std::string board;       // standardBoardKey or dailyBoardKey
  std::string name;        // normalised
  std::string owner;       // the process the run is played on
  std::string dealtAt;     // UTC, "YYYY-MM-DDTHH:MM:SSZ"
  std::string state = "dealt";  // dealt, playing, dropped, witnessed, not-witnessed
  std::string rule;        // why not witnessed
  std::int64_t runId = 0;  // the stored run, once witnessed and stored
};

class Storage {
 public:
  virtual ~Storage() = default;
  // "sqlite" or "postgresql".
  virtual std::string kind() const = 0;
  // Keeps a run and makes it its player's listed run on its board and pace
  // when it is faster than theirs, in one transaction. A run whose keys and
  // moments are a stored run's on the same board (whatever its pace or name)
  // is a copy: nothing is stored and `copyOf` names the original. Throws
  // StorageError.
  virtual Stored store(const RunRecord& run) = 0;
  // The run stored with this replay hash.
  virtual std::optional<std::int64_t> replayId(const std::string& replayHash) = 0;
  // The board's listed runs at a pace, fastest first (the earlier run first
  // on a tie); `witnessedOnly`: its witnessed list, each player's fastest
  // witnessed run.
  virtual std::vector<BoardRow> board(const std::string& board, const std::string& pace, int limit,
                                      bool witnessedOnly = false) = 0;
  // The standard boards that have runs at a pace, most played first (most
  // runs, then most players, then the lower number).
  virtual std::vector<BoardSummary> standardBoards(const std::string& pace, int limit) = 0;
  // A stored run's replay text.
  virtual std::optional<std::string> replay(std::int64_t id) = 0;
  // True when the run, or the name it was stored under, is hidden: it is
  // kept, but on no board.
  virtual bool hidden(std::int64_t id) = 0;
  // True when the name (normalised) is hidden from the boards.
  virtual bool nameHidden(const std::string& name) = 0;
  // A live run dealt; throws StorageError (an id already taken among them).
  virtual void createLive(const LiveRecord& live) = 0;
  // The live run of this id, whichever process deals it.
  virtual std::optional<LiveRecord> live(const std::string& id) = 0;
  // How a live run stands now: its state, the rule that ended it, its stored run.
  virtual void updateLive(const std::string& id, const std::string& state, const std::string& rule, std::int64_t runId) = 0;
  // The newest migration applied; throws StorageError when the database cannot answer.
  virtual int schemaVersion() = 0;
  // How many runs are stored, hidden ones included.
  virtual std::int64_t runCount() = 0;

  // Moderation: each changes the boards at once for every process on the
  // database, writes its entry in the moderation log in the same
  // transaction, and says whether it changed anything (hiding a hidden run
  // changes nothing and logs nothing). hideRun and unhideRun throw
  // StorageError when there is no such run.
  virtual bool hideRun(std::int64_t id, const std::string& reason, const std::string& at) = 0;
  virtual bool unhideRun(std::int64_t id, const std::string& at) = 0;
  virtual bool hideName(const std::string& name, const std::string& reason, const std::string& at) = 0;
  virtual bool unhideName(const std::string& name, const std::string& at) = 0;
  virtual std::vector<ModerationEntry> moderationLog() = 0;

  // The boards' stamp: a number that changes whenever an answer drawn from
  // the boards may have changed, by this process or any other on the same
  // database (a run listed, hidden or shown again, a name hidden or shown).
  // A cache of board answers keeps the stamp it was built at and is stale
  // once this differs; reading it is one primary-key row.
  virtual std::int64_t boardsStamp() = 0;

  // Writes a consistent copy of the whole database to `file` while the
  // service goes on serving (SQLite); the file must not exist yet. Throws
  // StorageError, on PostgreSQL too, whose copies pg_dump makes.
  virtual void backup(const std::string& file) = 0;
};

// What the --database option names: a SQLite file, or a PostgreSQL server
// (a postgresql:// or postgres:// URL, or libpq's "key=value ..." form).
struct DatabaseName {
  enum Kind { sqlite, postgresql } kind = sqlite;
  std::string target;  // the path, or the connection string as given
  std::string error;   // not empty: the text names neither, and says why
};
DatabaseName classifyDatabase(const std::string& database);

// The newest schema this program knows.
int newestSchema();

// Copies a backup made by Storage::backup into the SQLite file `database`,
// which must hold no runs yet (a new hall), then migrates it to this
// program's schema. Throws StorageError: a file that is no hall's backup, a
// backup from a newer program, a database that already holds runs.
void restoreBackup(const std::string& file, const std::string& database);

// Opens the storage named by `database` (see classifyDatabase); applies the
// migrations not yet applied. Throws StorageError, for a name that is
// neither a path nor a PostgreSQL connection string too.
std::unique_ptr<Storage> openStorage(const std::string& database);

// Applies the migrations up to `version` and no further, as an older
// program would have left the database: for tests of an upgrade.
void migrateOnlyTo(const std::string& database, int version);

// The database for messages and logs: a SQLite path as it is, a PostgreSQL
// connection string without its password.
std::string describeDatabase(const std::string& database);


}  // namespace sq::hall
