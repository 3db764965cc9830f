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
      c->script("DROP TABLE IF EXISTS best, runs, schema_migrations");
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

TEST_P(Storages, OnePlayerPerFoldedNameShownAsFirstWritten) {
  auto s = openStorage(database_);
  auto as = [&](const std::string& name, const std::string& key, int seconds) {
    RunRecord r = run("standard", name, seconds);
    r.nameKey = key;
    return s->store(r);
  };
  EXPECT_TRUE(as("Victim", "victim", 90).listed);
  const Stored faster = as("VICTIM", "victim", 80);  // the same player, faster
  EXPECT_TRUE(faster.listed);
  EXPECT_FALSE(as("victim", "victim", 85).listed);  // the same player, not faster than their best
  EXPECT_EQ(names(s->board("standard", 100)), (std::vector<std::string>{"Victim 80"}));
  EXPECT_EQ(s->board("standard", 100).at(0).id, faster.id);
}

TEST_P(Storages, OlderBoardsFoldedWhenMigrated) {
  // A board of the first schema listing one player under two cases: the
  // migration keeps the faster, under the name it was listed with.
  openStorage(database_);  // made at the newest schema, then taken back to the first by hand
  auto c = GetParam() == "sqlite" ? openSqlite(database_) : openPostgres(database_);
  c->script("DROP INDEX best_by_name_key; ALTER TABLE best DROP COLUMN name_key; "
            "DELETE FROM schema_migrations WHERE version = 2");
  c->query("INSERT INTO runs (board, name, time_seconds, keys, submitted_at, replay, replay_hash) VALUES "
           "('standard', 'Ann', 70, 1, 'x', 'r1', 'h1'), ('standard', 'ANN', 60, 1, 'x', 'r2', 'h2'), "
           "('standard', 'Bob', 65, 1, 'x', 'r3', 'h3')");
  c->script("INSERT INTO best (board, name, run_id, time_seconds) SELECT board, name, id, time_seconds FROM runs");
  auto s = openStorage(database_);
  EXPECT_EQ(s->schemaVersion(), 2);
  EXPECT_EQ(names(s->board("standard", 100)), (std::vector<std::string>{"ANN 60", "Bob 65"}));
}

TEST_P(Storages, MigrationsAppliedOnceAndKeptAcrossOpenings) {
  {
    auto s = openStorage(database_);
    EXPECT_EQ(s->schemaVersion(), 2);
    s->store(run("standard", "Ann", 50));
  }
  auto again = openStorage(database_);  // opening again migrates nothing and keeps the runs
  EXPECT_EQ(again->schemaVersion(), 2);
  EXPECT_EQ(names(again->board("standard", 100)), (std::vector<std::string>{"Ann 50"}));
  // A database that a newer program has migrated is not used by this one.
  auto c = GetParam() == "sqlite" ? openSqlite(database_) : openPostgres(database_);
  c->query("INSERT INTO schema_migrations (version, applied_at) VALUES ($1, $2)", {std::int64_t{99}, std::string("x")});
  EXPECT_THROW(openStorage(database_), StorageError);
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
