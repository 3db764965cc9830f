// The hall's storage on both databases: the same tests, on a SQLite file and
// on the PostgreSQL server that with_postgres.sh started for this run.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <set>
#include <thread>

#include "hall/hall_database.h"
#include "hall/hall_storage.h"

namespace sq::hall {
namespace {

class Storages : public testing::TestWithParam<std::string> {
 protected:
  void SetUp() override {
    if (GetParam() == "sqlite") {
      folder_ = std::filesystem::temp_directory_path() / ("sq-hall-storage-" + std::to_string(getpid()));
      std::filesystem::remove_all(folder_);
      std::filesystem::create_directories(folder_);
      database_ = (folder_ / "hall.sqlite3").string();
    } else {
      const char* conninfo = std::getenv("SQ_TEST_POSTGRES");
      if (!conninfo) GTEST_SKIP() << "no PostgreSQL server: run through with_postgres.sh";
      database_ = conninfo;
      auto c = openPostgres(database_);
      c->script("DROP TABLE IF EXISTS best, runs, schema_migrations, hidden_names, moderation_log, board_stamp");
    }
  }
  void TearDown() override {
    if (!folder_.empty()) std::filesystem::remove_all(folder_);
  }

  RunRecord run(const std::string& board, const std::string& name, int seconds) {
    RunRecord r;
    r.board = board;
    r.name = name;
    r.timeSeconds = seconds;
    r.keys = 100 + seconds;
    r.submittedAt = "2026-12-25T07:00:00Z";
    r.replay = "replay " + std::to_string(++serial_) + " of " + name;
    r.replayHash = "hash-" + std::to_string(serial_) + "-" + name + board;
    return r;
  }

  std::string database_;
  std::filesystem::path folder_;
  int serial_ = 0;
};

std::vector<std::string> names(const std::vector<BoardRow>& rows) {
  std::vector<std::string> out;
  for (const BoardRow& r : rows) out.push_back(r.name + " " + std::to_string(r.timeSeconds));
  return out;
}

TEST_P(Storages, OneBestRunPerNameRankedByTimeEveryRunKept) {
  auto s = openStorage(database_);
  const Stored ann50 = s->store(run("standard", "Ann", 50));
  EXPECT_TRUE(ann50.listed);
  EXPECT_EQ(ann50.rank, 1);
  const Stored bob40 = s->store(run("standard", "Bob", 40));
  EXPECT_EQ(bob40.rank, 1);
  const Stored ann45 = s->store(run("standard", "Ann", 45));  // better: replaces Ann's 50
  EXPECT_TRUE(ann45.listed);
  EXPECT_EQ(ann45.rank, 2);
  const Stored ann60 = s->store(run("standard", "Ann", 60));  // worse: kept, not listed
  EXPECT_FALSE(ann60.listed);
  EXPECT_EQ(ann60.bestId, ann45.id);
  EXPECT_EQ(ann60.bestTime, 45);
  EXPECT_EQ(ann60.rank, 2);
  const Stored cy45 = s->store(run("standard", "Cy", 45));  // a tie: the earlier run ranks first
  EXPECT_EQ(cy45.rank, 3);
  const Stored ann45again = s->store(run("standard", "Ann", 45));  // as good is not better
  EXPECT_FALSE(ann45again.listed);
  s->store(run("daily:2026-12-25", "Ann", 70));  // another board entirely

  EXPECT_EQ(names(s->board("standard", 100)), (std::vector<std::string>{"Bob 40", "Ann 45", "Cy 45"}));
  const std::vector<BoardRow> rows = s->board("standard", 100);
  EXPECT_EQ(rows[1].id, ann45.id);
  EXPECT_EQ(rows[1].rank, 2);
  EXPECT_EQ(rows[1].submittedAt, "2026-12-25T07:00:00Z");
  EXPECT_EQ(names(s->board("standard", 2)), (std::vector<std::string>{"Bob 40", "Ann 45"}));
  EXPECT_EQ(names(s->board("daily:2026-12-25", 100)), (std::vector<std::string>{"Ann 70"}));
  EXPECT_TRUE(s->board("daily:2026-12-24", 100).empty());
  for (const Stored& st : {ann50, ann60, ann45again}) EXPECT_TRUE(s->replay(st.id)) << "every run is kept";
  EXPECT_EQ(*s->replay(ann60.id), "replay 4 of Ann");
  EXPECT_FALSE(s->replay(999999));
}

TEST_P(Storages, TheSameReplayTwiceIsOneRun) {
  auto s = openStorage(database_);
  RunRecord first = run("standard", "Ann", 50);
  const Stored a = s->store(first);
  EXPECT_TRUE(s->hasReplay(first.replayHash));
  first.name = "Thief";
  first.timeSeconds = 1;
  const Stored b = s->store(first);
  EXPECT_TRUE(b.duplicate);
  EXPECT_EQ(names(s->board("standard", 100)), (std::vector<std::string>{"Ann 50"}));
  const Stored c = s->store(run("standard", "Bob", 60));
  EXPECT_GT(c.id, a.id);
}

TEST_P(Storages, NamesAndReplaysAreValuesNeverSql) {
  auto s = openStorage(database_);
  const std::string name = "Robert'); DROP TABLE runs;--";
  RunRecord r = run("standard", name, 42);
  r.replay = "it's \"quoted\" $1 ? :a @b \\ %";
  const Stored st = s->store(r);
  EXPECT_EQ(s->board("standard", 100).at(0).name, name);
  EXPECT_EQ(*s->replay(st.id), r.replay);
}

TEST_P(Storages, MigrationsAppliedOnceAndKeptAcrossOpenings) {
  {
    auto s = openStorage(database_);
    EXPECT_EQ(s->schemaVersion(), newestSchema());
    s->store(run("standard", "Ann", 50));
  }
  auto again = openStorage(database_);  // opening again migrates nothing and keeps the runs
  EXPECT_EQ(again->schemaVersion(), newestSchema());
  EXPECT_EQ(names(again->board("standard", 100)), (std::vector<std::string>{"Ann 50"}));
  // A database that a newer program has migrated is not used by this one.
  auto c = GetParam() == "sqlite" ? openSqlite(database_) : openPostgres(database_);
  c->query("INSERT INTO schema_migrations (version, applied_at) VALUES ($1, $2)", {std::int64_t{99}, std::string("x")});
  try {
    openStorage(database_);
    ADD_FAILURE() << "a newer schema was used";
  } catch (const StorageError& e) {  // the message names both versions
    EXPECT_NE(std::string(e.what()).find("version 99, newer than this program's (version " +
                                         std::to_string(newestSchema()) + ")"),
              std::string::npos)
        << e.what();
  }
}

// The first schema exactly as the first release made it, with a run in it:
// a hall upgraded from that release keeps its runs and its board.
TEST_P(Storages, UpgradeFromTheFirstSchemaKeepsTheRuns) {
  const bool lite = GetParam() == "sqlite";
  {
    auto c = lite ? openSqlite(database_) : openPostgres(database_);
    c->script(std::string("CREATE TABLE schema_migrations (version INTEGER PRIMARY KEY, applied_at TEXT NOT NULL);") +
              (lite ? "CREATE TABLE runs (id INTEGER PRIMARY KEY AUTOINCREMENT, "
                    : "CREATE TABLE runs (id BIGINT GENERATED ALWAYS AS IDENTITY PRIMARY KEY, ") +
              "board TEXT NOT NULL, name TEXT NOT NULL, time_seconds INTEGER NOT NULL, keys BIGINT NOT NULL, "
              "submitted_at TEXT NOT NULL, replay TEXT NOT NULL, replay_hash TEXT NOT NULL UNIQUE);"
              "CREATE TABLE best (board TEXT NOT NULL, name TEXT NOT NULL, run_id BIGINT NOT NULL REFERENCES runs (id), "
              "time_seconds INTEGER NOT NULL, PRIMARY KEY (board, name));"
              "CREATE INDEX best_by_time ON best (board, time_seconds, run_id);"
              "INSERT INTO schema_migrations VALUES (1, 'x');"
              "INSERT INTO runs (board, name, time_seconds, keys, submitted_at, replay, replay_hash) "
              "VALUES ('standard', 'Old', 77, 300, '2026-12-22T10:00:00Z', 'old replay', 'old-hash');"
              "INSERT INTO best VALUES ('standard', 'Old', 1, 77);");
  }
  auto s = openStorage(database_);
  EXPECT_EQ(s->schemaVersion(), newestSchema());
  EXPECT_EQ(names(s->board("standard", 100)), (std::vector<std::string>{"Old 77"}));
  EXPECT_EQ(s->replay(1), "old replay");
  EXPECT_TRUE(s->hasReplay("old-hash"));
  const Stored st = s->store(run("standard", "New", 60));  // and it goes on storing, after the old run
  EXPECT_EQ(st.id, 2);
  EXPECT_EQ(names(s->board("standard", 100)), (std::vector<std::string>{"New 60", "Old 77"}));
  EXPECT_TRUE(s->hideRun(1, "upgraded runs can be moderated", "2026-12-31T00:00:00Z"));
}

TEST_P(Storages, HiddenRunsAndNamesLeaveTheBoardsAtOnceAndStayStored) {
  auto s = openStorage(database_);
  auto other = openStorage(database_);  // another process on the same database
  std::int64_t before = s->boardsStamp();
  const Stored ann40 = s->store(run("standard", "Ann", 40));
  EXPECT_NE(s->boardsStamp(), before) << "a run listed changes the stamp of the process that stored it";
  before = s->boardsStamp();
  const Stored ann50 = s->store(run("standard", "Ann", 50));
  EXPECT_EQ(s->boardsStamp(), before) << "a run not listed changes no board";
  s->store(run("standard", "Bob", 45));
  s->store(run("daily:2026-12-25", "Bob", 45));
  const std::int64_t stamp = other->boardsStamp();

  // Ann's listed run hidden: her next fastest takes its place.
  EXPECT_TRUE(s->hideRun(ann40.id, "someone else's run", "2026-12-31T01:00:00Z"));
  EXPECT_FALSE(s->hideRun(ann40.id, "again", "2026-12-31T01:00:01Z"));  // no change, no log entry
  EXPECT_NE(other->boardsStamp(), stamp);
  EXPECT_EQ(names(other->board("standard", 100)), (std::vector<std::string>{"Bob 45", "Ann 50"}));
  EXPECT_TRUE(other->hidden(ann40.id));
  EXPECT_FALSE(other->hidden(ann50.id));
  EXPECT_EQ(other->replay(ann40.id), "replay 1 of Ann");  // kept
  // A faster run by Ann is not beaten by the hidden one.
  const Stored ann42 = s->store(run("standard", "Ann", 42));
  EXPECT_TRUE(ann42.listed);
  EXPECT_EQ(ann42.rank, 1);
  EXPECT_TRUE(s->unhideRun(ann40.id, "2026-12-31T02:00:00Z"));
  EXPECT_EQ(names(other->board("standard", 100)), (std::vector<std::string>{"Ann 40", "Bob 45"}));

  // A name hidden leaves every board, and the ranks close up behind it.
  EXPECT_TRUE(s->hideName("Bob", "offensive", "2026-12-31T03:00:00Z"));
  EXPECT_TRUE(other->nameHidden("Bob"));
  EXPECT_EQ(names(other->board("standard", 100)), (std::vector<std::string>{"Ann 40"}));
  EXPECT_TRUE(other->board("daily:2026-12-25", 100).empty());
  const Stored cy = s->store(run("standard", "Cy", 46));
  EXPECT_EQ(cy.rank, 2) << "a hidden name is not counted ahead";
  EXPECT_EQ(other->runCount(), 6);
  EXPECT_TRUE(s->unhideName("Bob", "2026-12-31T04:00:00Z"));
  EXPECT_FALSE(s->unhideName("Bob", "2026-12-31T04:00:01Z"));
  EXPECT_EQ(names(other->board("standard", 100)), (std::vector<std::string>{"Ann 40", "Bob 45", "Cy 46"}));

  std::vector<std::string> log;
  for (const ModerationEntry& e : other->moderationLog()) log.push_back(e.action + " " + e.target + " " + e.reason);
  EXPECT_EQ(log, (std::vector<std::string>{"hide-run " + std::to_string(ann40.id) + " someone else's run",
                                           "unhide-run " + std::to_string(ann40.id) + " ", "hide-name Bob offensive",
                                           "unhide-name Bob "}));
  EXPECT_THROW(s->hideRun(999999, "no such run", "2026-12-31T05:00:00Z"), StorageError);
}

TEST_P(Storages, BackupRestoresIntoANewHallOnlyOnSqlite) {
  auto s = openStorage(database_);
  for (int i = 0; i < 5; ++i) s->store(run("standard", "P" + std::to_string(i), 40 + i));
  s->hideName("P1", "offensive", "2026-12-31T00:00:00Z");
  if (GetParam() != "sqlite") {
    EXPECT_THROW(s->backup("/tmp/never.sqlite3"), StorageError);  // pg_dump's work
    return;
  }
  const std::string copy = (folder_ / "backup.sqlite3").string();
  s->backup(copy);
  EXPECT_THROW(s->backup(copy), StorageError) << "a backup never overwrites a file";
  const std::string fresh = (folder_ / "new.sqlite3").string();
  restoreBackup(copy, fresh);
  auto restored = openStorage(fresh);
  EXPECT_EQ(names(restored->board("standard", 100)), names(s->board("standard", 100)));
  EXPECT_EQ(restored->runCount(), 5);
  EXPECT_TRUE(restored->nameHidden("P1"));
  EXPECT_THROW(restoreBackup(copy, fresh), StorageError) << "restored over a hall that holds runs";
  const std::string junk = (folder_ / "junk").string();
  openSqlite(junk)->script("CREATE TABLE t (x)");
  EXPECT_THROW(restoreBackup(junk, (folder_ / "other.sqlite3").string()), StorageError) << "not a hall's backup";
}

TEST(DatabaseOption, APathOrAPostgresqlConnectionStringAndNothingElse) {
  const struct {
    std::string given;
    const char* kind;  // "sqlite", "postgresql" or "refused"
  } cases[] = {
      {"/var/lib/shimmerquestling-hall/hall.sqlite3", "sqlite"},
      {"hall.sqlite3", "sqlite"},
      {"./a=b.sqlite3", "sqlite"},
      {"postgresql://hall@db.example/hall", "postgresql"},
      {"postgres:///hall?host=/run/postgresql", "postgresql"},
      {"dbname=hall user=hall", "postgresql"},
      {"  host = /run/postgresql dbname=hall", "postgresql"},
      {"", "refused"},
      {"mysql://hall@db/hall", "refused"},
      {"sqlite:///var/lib/hall.db", "refused"},
      {"file:hall.sqlite3", "refused"},
      {"/tmp", "refused"},  // a folder
  };
  for (const auto& c : cases) {
    const DatabaseName d = classifyDatabase(c.given);
    const std::string kind = !d.error.empty() ? "refused" : d.kind == DatabaseName::sqlite ? "sqlite" : "postgresql";
    EXPECT_EQ(kind, c.kind) << c.given << ": " << d.error;
    if (!d.error.empty()) {
      EXPECT_NE(d.error.find("postgresql://"), std::string::npos) << "the message says what to give";
    }
  }
  EXPECT_EQ(describeDatabase("host=db dbname=hall password=secret user=hall"),
            "host=db dbname=hall password=*** user=hall");
}

TEST_P(Storages, ConcurrentSubmissionsLoseNothing) {
  auto s = openStorage(database_);
  // Several writers at once (and a second storage, as a second process
  // would have), each storing runs for the same few names.
  auto other = openStorage(database_);
  constexpr int THREADS = 8, RUNS = 25;
  std::vector<RunRecord> all;
  for (int i = 0; i < THREADS * RUNS; ++i) all.push_back(run("standard", "P" + std::to_string(i % 5), 30 + (i * 37) % 200));
  std::vector<std::thread> threads;
  std::vector<std::string> errors(THREADS);
  for (int t = 0; t < THREADS; ++t)
    threads.emplace_back([&, t] {
      try {
        for (int i = t; i < THREADS * RUNS; i += THREADS) (t % 2 ? *other : *s).store(all[i]);
      } catch (const StorageError& e) {
        errors[t] = e.what();
      }
    });
  for (auto& th : threads) th.join();
  for (const std::string& e : errors) EXPECT_EQ(e, "");
  std::map<std::string, int> fastest;
  for (const RunRecord& r : all)
    fastest[r.name] = fastest.count(r.name) ? std::min(fastest[r.name], r.timeSeconds) : r.timeSeconds;
  const std::vector<BoardRow> rows = s->board("standard", 100);
  ASSERT_EQ(rows.size(), fastest.size());
  for (const BoardRow& row : rows) EXPECT_EQ(row.timeSeconds, fastest[row.name]) << row.name;
  for (const RunRecord& r : all) EXPECT_TRUE(s->hasReplay(r.replayHash));
}

INSTANTIATE_TEST_SUITE_P(Databases, Storages, testing::Values("sqlite", "postgresql"),
                         [](const auto& info) { return info.param; });

}  // namespace
}  // namespace sq::hall
