// The hall's storage on both databases: the same tests, on a SQLite file and
// on the PostgreSQL server that with_postgres.sh started for this run.
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <thread>

#include "hall/hall_database.h"
#include "hall/hall_names.h"
#include "hall/hall_replays.h"
#include "hall/hall_storage.h"
#include "replay/replay_file.h"
#include "verify/verifier.h"

namespace sq::hall {
namespace {

// A replay's text with these keys at these moments: all the storage reads of one.
std::string replayWith(const std::vector<double>& moments, const std::string& keys) {
  // The storage gets its replay as text, so the run is built as a Replay and then formatted by the
  // program's own writer. The output is therefore text that parseReplay() can read back, as
  // keyed() does.
  Replay r;
  r.startTimeOfDay = 1000;
  for (std::size_t i = 0; i < moments.size(); ++i) {
    Replay::Event e{};
    e.kind = Replay::Event::keyPress;
    e.offset = moments[i];
    // The keys repeat in turn: with "2468", six moments press 2, 4, 6, 8, 2, 4. The string must
    // hold at least one key when there are moments, since its size is the divisor.
    e.key = ReplayKey(std::string(1, keys[i % keys.size()]));
    r.events.push_back(e);
  }
  r.ended = true;
  // Fixed whatever the moments are, and equal to the 40 seconds that keyed() gives its record.
  r.elapsedSeconds = 40;
  return formatReplay(r);
}

// A person's key moments: uneven gaps of 150 to 390 ms.
std::vector<double> personMoments(int count, int seed) {
  std::vector<double> out;
  double t = 0.7;
  // The moments are fixed by count and seed, so a failure repeats. With seed 1 the first
  // remainders are 11, 23 and 10, giving gaps of 0.26, 0.38 and 0.25 s and moments of 0.96, 1.34
  // and 1.59. Because 37 and 25 share no factor, 25 keys in a row go through all 25 gaps before
  // one returns.
  for (int i = 0; i < count; ++i) out.push_back(t += 0.15 + ((i * 37 + seed * 11) % 25) / 100.0);
  return out;
}

// Takes its own copy, so the caller's moments stay as they were for the next variant. Every key
// moves by the same amount, which leaves the gaps between keys as they were, apart from rounding.
std::vector<double> shifted(std::vector<double> moments, double by) {
  for (double& m : moments) m += by;
  return moments;
}

// A file that can't be opened gives an empty string and no error, so a test must check the text
// before it relies on it.
std::string readShipped(const std::string& name) {
  std::ifstream in(std::string(SQ_SOURCE_DIR) + "/tests/replays/" + name);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// A bare connection for tests that plant rows in an older schema, or read columns and counts with
// SQL of their own, beside the storage under test.
std::unique_ptr<Connection> connect(const std::string& kind, const std::string& database) {
  return kind == "sqlite" ? openSqlite(database) : openPostgres(database);
}

// For a query whose first cell is a number, such as a count(*): a result without rows throws from
// at(), and text that isn't a number throws from stoll.
std::int64_t count(Connection& c, const std::string& sql) { return std::stoll(*c.query(sql).at(0).at(0)); }

// Each test runs once per database kind and starts on an empty database. Tests open their own
// storages on database_, often two at once to stand for two processes. On PostgreSQL all of them
// share one database, so two of these tests can't run against the same server database at the same
// time.
class Storages : public testing::TestWithParam<std::string> {
 protected:
  void SetUp() override {
    if (GetParam() == "sqlite") {
      // The process id keeps test programs running side by side out of each other's folder. Within
      // one process the tests run one after another and use the same folder again.
      folder_ = std::filesystem::temp_directory_path() / ("sq-hall-storage-" + std::to_string(getpid()));
      // Clears what an earlier process with the same id may have left behind after ending before
      // its TearDown.
      std::filesystem::remove_all(folder_);
      std::filesystem::create_directories(folder_);
      database_ = (folder_ / "hall.sqlite3").string();
    } else {
      const char* conninfo = std::getenv("SQ_TEST_POSTGRES");
      // A skip in SetUp keeps the test's body from running, so no test sees an empty database_ as
      // a PostgreSQL name.
      if (!conninfo) GTEST_SKIP() << "no PostgreSQL server: run through with_postgres.sh";
      database_ = conninfo;
      auto c = openPostgres(database_);
      // The tables go before the test and not after it, so a failed test's rows can still be
      // looked at. schema_migrations goes with them, which makes the next opening migrate from
      // nothing. A table added by a new migration belongs in this list, or it would live on into
      // the next test.
      c->script("DROP TABLE IF EXISTS best, best_witnessed, boards, live_runs, runs, schema_migrations, hidden_names, "
                "moderation_log, board_stamp");
    }
  }
  void TearDown() override {
    // folder_ is set for SQLite alone; on PostgreSQL it is empty and there is nothing to remove
    // here.
    if (!folder_.empty()) std::filesystem::remove_all(folder_);
  }

  // A run with real keys and moments, as a verified submission has them.
  RunRecord keyed(const std::string& board, const std::string& name, const std::vector<double>& moments,
                  const std::string& keys = "2468", const std::string& pace = PERSON_PACE) {
    // run() comes first because it advances serial_, which the hash below uses. Each call so gets
    // a hash of its own even for equal moments, and a refusal of such a run comes from comparing
    // keys and moments, not from the hash.
    RunRecord r = run(board, name, 40, pace);
    r.replay = replayWith(moments, keys);
    r.replayHash = "keyed-" + std::to_string(serial_);
    // The digest and moments are taken from the parsed text and not from the arguments, so they
    // match what the replay says after formatting, with any rounding that brings.
    const ReplayParse p = parseReplay(r.replay);
    r.keysDigest = keysDigestOf(*p.replay);
    r.keyMoments = keyMomentsOf(*p.replay);
    return r;
  }

  // A record without key digest or moments of its own, for tests about ranking and naming. Each
  // call makes a new replay text and hash, so two runs with equal name and time are still two
  // runs. All have the same submittedAt, so a tie in time can't be settled by it.
  RunRecord run(const std::string& board, const std::string& name, int seconds, const std::string& pace = PERSON_PACE) {
    RunRecord r;
    r.board = board;
    r.pace = pace;
    r.name = name;
    r.timeSeconds = seconds;
    r.keys = 100 + seconds;
    r.submittedAt = "2026-12-25T07:00:00Z";
    r.replay = "replay " + std::to_string(++serial_) + " of " + name;
    r.replayHash = "hash-" + std::to_string(serial_) + "-" + name + board;
    return r;
  }

  // A file path for SQLite, a connection string for PostgreSQL; openStorage() takes either.
  std::string database_;
  std::filesystem::path folder_;
  // Starts at 0 in each test, as gtest builds a new fixture for each. Tests count on the numbers:
  // the fourth record made for Ann has the text "replay 4 of Ann".
  int serial_ = 0;
};

// Puts rows as "Ann 45" in the order given, so one comparison checks the order, the names, the
// times and that no row is extra or lacking.
std::vector<std::string> names(const std::vector<BoardRow>& rows) {
  std::vector<std::string> out;
  for (const BoardRow& r : rows) out.push_back(r.name + " " + std::to_string(r.timeSeconds));
  return out;
}

// Walks one board through each outcome of store(): a first run, a faster one, a slower one, a tie
// with another player and a tie with oneself. For a run that isn't listed, the result still gives
// the player's standing best and its rank.
TEST_P(Storages, OneBestRunPerNameRankedByTimeEveryRunKept) {
  auto s = openStorage(database_);
  const Stored ann50 = s->store(run("standard:7", "Ann", 50));
  EXPECT_TRUE(ann50.listed);
  EXPECT_EQ(ann50.rank, 1);
  const Stored bob40 = s->store(run("standard:7", "Bob", 40));
  EXPECT_EQ(bob40.rank, 1);
  const Stored ann45 = s->store(run("standard:7", "Ann", 45));  // better: replaces Ann's 50
  EXPECT_TRUE(ann45.listed);
  EXPECT_EQ(ann45.rank, 2);
  const Stored ann60 = s->store(run("standard:7", "Ann", 60));  // worse: kept, not listed
  EXPECT_FALSE(ann60.listed);
  EXPECT_EQ(ann60.bestId, ann45.id);
  EXPECT_EQ(ann60.bestTime, 45);
  EXPECT_EQ(ann60.rank, 2);
  const Stored cy45 = s->store(run("standard:7", "Cy", 45));  // a tie: the earlier run ranks first
  EXPECT_EQ(cy45.rank, 3);
  const Stored ann45again = s->store(run("standard:7", "Ann", 45));  // as good is not better
  EXPECT_FALSE(ann45again.listed);
  s->store(run("daily:2026-12-25", "Ann", 70));  // another board entirely

  EXPECT_EQ(names(s->board("standard:7", PERSON_PACE, 100)), (std::vector<std::string>{"Bob 40", "Ann 45", "Cy 45"}));
  const std::vector<BoardRow> rows = s->board("standard:7", PERSON_PACE, 100);
  EXPECT_EQ(rows[1].id, ann45.id);
  EXPECT_EQ(rows[1].rank, 2);
  EXPECT_EQ(rows[1].submittedAt, "2026-12-25T07:00:00Z");
  // The limit cuts from the bottom, after ranking.
  EXPECT_EQ(names(s->board("standard:7", PERSON_PACE, 2)), (std::vector<std::string>{"Bob 40", "Ann 45"}));
  EXPECT_EQ(names(s->board("daily:2026-12-25", PERSON_PACE, 100)), (std::vector<std::string>{"Ann 70"}));
  EXPECT_TRUE(s->board("daily:2026-12-24", PERSON_PACE, 100).empty());
  for (const Stored& st : {ann50, ann60, ann45again}) EXPECT_TRUE(s->replay(st.id)) << "every run is kept";
  EXPECT_EQ(*s->replay(ann60.id), "replay 4 of Ann");
  // An unknown id gives an empty result, not an exception.
  EXPECT_FALSE(s->replay(999999));
}

// A run is known by its replay's hash, whatever else the submission claims.
TEST_P(Storages, TheSameReplayTwiceIsOneRun) {
  auto s = openStorage(database_);
  RunRecord first = run("standard:7", "Ann", 50);
  const Stored a = s->store(first);
  EXPECT_EQ(s->replayId(first.replayHash), a.id);
  // Only the name and time change; the hash stays. The second store() must report the first run's
  // id and leave the board alone, even though 1 second would have taken first place.
  first.name = "Thief";
  first.timeSeconds = 1;
  const Stored b = s->store(first);
  EXPECT_TRUE(b.duplicate);
  EXPECT_EQ(b.original, a.id);
  EXPECT_EQ(names(s->board("standard:7", PERSON_PACE, 100)), (std::vector<std::string>{"Ann 50"}));
  const Stored c = s->store(run("standard:7", "Bob", 60));
  // Only greater, not the next number: a refused insert may use up an id on a database that draws
  // ids from a sequence.
  EXPECT_GT(c.id, a.id);
}

TEST_P(Storages, NamesAndReplaysAreValuesNeverSql) {
  auto s = openStorage(database_);
  const std::string name = "Robert'); DROP TABLE runs;--";
  RunRecord r = run("standard:7", name, 42);
  // Holds both kinds of quotes, a backslash, a percent sign and the parameter forms of both
  // databases, so any pasting of the text into a statement would change it or fail.
  r.replay = "it's \"quoted\" $1 ? :a @b \\ %";
  const Stored st = s->store(r);
  EXPECT_EQ(s->board("standard:7", PERSON_PACE, 100).at(0).name, name);
  EXPECT_EQ(*s->replay(st.id), r.replay);
}

TEST_P(Storages, OnePlayerPerFoldedNameShownAsFirstWritten) {
  auto s = openStorage(database_);
  // Sets nameKey to the folded name, so the three spellings of Victim are stored with one key. The
  // listed row then mixes two runs: the name comes from the first, the time and id from the
  // fastest.
  auto as = [&](const std::string& name, int seconds) {
    RunRecord r = run("standard:7", name, seconds);
    r.nameKey = foldName(name);
    return s->store(r);
  };
  EXPECT_TRUE(as("Victim", 90).listed);
  const Stored faster = as("VICTIM", 80);  // the same player, faster
  EXPECT_TRUE(faster.listed);
  EXPECT_FALSE(as("victim", 85).listed);  // the same player, not faster than their best
  EXPECT_EQ(names(s->board("standard:7", PERSON_PACE, 100)), (std::vector<std::string>{"Victim 80"}));
  EXPECT_EQ(s->board("standard:7", PERSON_PACE, 100).at(0).id, faster.id);
  EXPECT_EQ(s->standardBoards(PERSON_PACE, 100).at(0).players, 1);
}

// At schema 2 the list of best runs can hold a row for each spelling, so Ann and ANN are planted
// as two players. The upgrade has to keep the faster row, ANN's 60, drop Ann's 70 and count the
// players again, from 3 to 2.
TEST_P(Storages, PlayersListedUnderSeveralCasesAreOneOnceMigrated) {
  migrateOnlyTo(database_, 2);
  {
    auto c = connect(GetParam(), database_);
    int serial = 0;
    for (const auto& [name, seconds] : std::vector<std::pair<std::string, int>>{{"Ann", 70}, {"ANN", 60}, {"Bob", 65}}) {
      c->query("INSERT INTO runs (board, name, time_seconds, keys, submitted_at, replay, replay_hash) "
               "VALUES ('standard:7', $1, $2, 200, '2026-12-25T07:00:00Z', 'r', $3)",
               {name, std::int64_t{seconds}, "old-" + std::to_string(++serial)});
      // Copies the id that the database gave the run just inserted, found by its hash, so the test
      // needn't guess it.
      c->query("INSERT INTO best (board, pace, name, run_id, time_seconds) SELECT board, pace, name, id, time_seconds "
               "FROM runs WHERE replay_hash = $1", {"old-" + std::to_string(serial)});
    }
    // The count as the older schema would hold it, with Ann and ANN counted apart. The check for 2
    // players below fails if the upgrade carries this number over.
    c->query("INSERT INTO boards (board, pace, number, runs, players) VALUES ('standard:7', 'person', 7, 3, 3)");
  }
  auto s = openStorage(database_);
  EXPECT_EQ(s->schemaVersion(), newestSchema());
  EXPECT_EQ(names(s->board("standard:7", PERSON_PACE, 100)), (std::vector<std::string>{"ANN 60", "Bob 65"}));
  EXPECT_EQ(s->standardBoards(PERSON_PACE, 100).at(0).players, 2);
  EXPECT_FALSE(s->store(run("standard:7", "ann", 61)).listed);  // still one player, whatever the case
}

TEST_P(Storages, MigrationsAppliedOnceAndKeptAcrossOpenings) {
  {
    auto s = openStorage(database_);
    EXPECT_EQ(s->schemaVersion(), newestSchema());
    s->store(run("standard:7", "Ann", 50));
  }
  auto again = openStorage(database_);  // opening again migrates nothing and keeps the runs
  EXPECT_EQ(again->schemaVersion(), newestSchema());
  EXPECT_EQ(names(again->board("standard:7", PERSON_PACE, 100)), (std::vector<std::string>{"Ann 50"}));
  // A database that a newer program has migrated is not used by this one.
  auto c = GetParam() == "sqlite" ? openSqlite(database_) : openPostgres(database_);
  // Stands in for a newer program's migration: only the version row is added, so the refusal must
  // come from reading that version and not from a table that doesn't fit.
  c->query("INSERT INTO schema_migrations (version, applied_at) VALUES ($1, $2)", {std::int64_t{99}, std::string("x")});
  try {
    openStorage(database_);
    // Reached only if the opening succeeds. Without it the test would pass when nothing is thrown.
    ADD_FAILURE() << "a newer schema was used";
  } catch (const StorageError& e) {  // the message names both versions
    EXPECT_NE(std::string(e.what()).find("version 99, newer than this program's (version " +
                                         std::to_string(newestSchema()) + ")"),
              std::string::npos)
        << e.what();
  }
}

// Halls started together on a new SQLite file: each one's first connection
// switches the file to write-ahead-log mode, which two of them holding the
// file's shared lock at once would see as a deadlock, "database is locked".
TEST_P(Storages, ConnectionsOpeningANewFileAtOnceAllComeUp) {
  if (GetParam() != "sqlite") GTEST_SKIP() << "PostgreSQL has no file to switch";
  // A new file for each round, since the switch of mode happens once in a file's life. One round
  // might miss the clash by luck of timing; twenty make that less likely.
  for (int round = 0; round < 20; ++round) {
    const std::string file = (folder_ / ("new-" + std::to_string(round) + ".sqlite3")).string();
    // A starting gate: each thread counts itself in and then spins until the count is 0, so all
    // eight open the file at nearly the same moment and not in the order they were started.
    std::atomic<int> waiting{8};
    std::atomic<int> failed{0};
    std::vector<std::thread> openers;
    for (int i = 0; i < 8; ++i) {
      openers.emplace_back([&] {
        waiting.fetch_sub(1);
        while (waiting.load() > 0) std::this_thread::yield();
        try {
          openSqlite(file);
        } catch (const StorageError&) {
          // Counted here because an exception that leaves a thread's function ends the whole
          // program.
          failed.fetch_add(1);
        }
      });
    }
    // The threads hold references to this round's locals, so they must end before the count is
    // read and the locals go.
    for (std::thread& t : openers) t.join();
    ASSERT_EQ(failed.load(), 0) << "round " << round;
  }
}

// The schema as the previous release left it, with a run in it: a hall
// upgraded from that release keeps its runs and its boards, and can
// moderate them.
TEST_P(Storages, UpgradeFromThePreviousSchemaKeepsTheRuns) {
  // Follows newestSchema(), so each new migration moves this test on by one version. The inserts
  // below must then fit that version's tables.
  migrateOnlyTo(database_, newestSchema() - 1);
  {
    auto c = connect(GetParam(), database_);
    // The run goes into an empty table and gets id 1, which the row in best names outright and the
    // checks after the upgrade use. The rows in best and boards are planted too, as a hall would
    // have kept them beside the run.
    c->script("INSERT INTO runs (board, name, time_seconds, keys, submitted_at, replay, replay_hash, pace, keys_digest) "
              "VALUES ('standard:7', 'Old', 77, 300, '2026-12-22T10:00:00Z', 'old replay', 'old-hash', 'person', '');"
              "INSERT INTO best (board, pace, name, run_id, time_seconds) VALUES ('standard:7', 'person', 'Old', 1, 77);"
              "INSERT INTO boards (board, pace, number, runs, players) VALUES ('standard:7', 'person', 7, 1, 1);");
  }
  auto s = openStorage(database_);
  EXPECT_EQ(s->schemaVersion(), newestSchema());
  EXPECT_EQ(names(s->board("standard:7", PERSON_PACE, 100)), (std::vector<std::string>{"Old 77"}));
  EXPECT_EQ(s->replay(1), "old replay");
  EXPECT_EQ(s->replayId("old-hash"), 1);
  const Stored st = s->store(run("standard:7", "New", 60));  // and it goes on storing, after the old run
  // The database's numbering must carry on after the upgrade: a run stored now gets 2 and can't
  // collide with the old one.
  EXPECT_EQ(st.id, 2);
  EXPECT_EQ(names(s->board("standard:7", PERSON_PACE, 100)), (std::vector<std::string>{"New 60", "Old 77"}));
  EXPECT_TRUE(s->hideRun(1, "upgraded runs can be moderated", "2026-12-31T00:00:00Z"));
  EXPECT_EQ(names(s->board("standard:7", PERSON_PACE, 100)), (std::vector<std::string>{"New 60"}));
}

// Changes go in through one storage and are mostly read through the other, so an answer kept in
// memory by the second one without checking the stamp would show up as a failure.
TEST_P(Storages, HiddenRunsAndNamesLeaveTheBoardsAtOnceAndStayStored) {
  auto s = openStorage(database_);
  auto other = openStorage(database_);  // another process on the same database
  std::int64_t before = s->boardsStamp();
  const Stored ann40 = s->store(run("standard:7", "Ann", 40));
  EXPECT_NE(s->boardsStamp(), before) << "a run listed changes the stamp of the process that stored it";
  before = s->boardsStamp();
  const Stored ann50 = s->store(run("standard:7", "Ann", 50));
  EXPECT_EQ(s->boardsStamp(), before) << "a run not listed changes no board";
  s->store(run("standard:7", "Bob", 45));
  s->store(run("daily:2026-12-25", "Bob", 45));
  // Read through the other storage before the hiding, so the later comparison shows that one
  // process notices a change made by another.
  const std::int64_t stamp = other->boardsStamp();

  // Ann's listed run hidden: her next fastest takes its place.
  EXPECT_TRUE(s->hideRun(ann40.id, "someone else's run", "2026-12-31T01:00:00Z"));
  EXPECT_FALSE(s->hideRun(ann40.id, "again", "2026-12-31T01:00:01Z"));  // no change, no log entry
  EXPECT_NE(other->boardsStamp(), stamp);
  EXPECT_EQ(names(other->board("standard:7", PERSON_PACE, 100)), (std::vector<std::string>{"Bob 45", "Ann 50"}));
  EXPECT_TRUE(other->hidden(ann40.id));
  EXPECT_FALSE(other->hidden(ann50.id));
  EXPECT_EQ(other->replay(ann40.id), "replay 1 of Ann");  // kept
  // A faster run by Ann is not beaten by the hidden one.
  const Stored ann42 = s->store(run("standard:7", "Ann", 42));
  EXPECT_TRUE(ann42.listed);
  EXPECT_EQ(ann42.rank, 1);
  // Ann now has 40, 42 and 50 stored. Once 40 is shown again it takes the listed place back from
  // 42.
  EXPECT_TRUE(s->unhideRun(ann40.id, "2026-12-31T02:00:00Z"));
  EXPECT_EQ(names(other->board("standard:7", PERSON_PACE, 100)), (std::vector<std::string>{"Ann 40", "Bob 45"}));

  // A name hidden leaves every board, and the ranks close up behind it.
  EXPECT_TRUE(s->hideName("Bob", "offensive", "2026-12-31T03:00:00Z"));
  EXPECT_TRUE(other->nameHidden("Bob"));
  EXPECT_EQ(names(other->board("standard:7", PERSON_PACE, 100)), (std::vector<std::string>{"Ann 40"}));
  EXPECT_TRUE(other->board("daily:2026-12-25", PERSON_PACE, 100).empty());
  const Stored cy = s->store(run("standard:7", "Cy", 46));
  // Ann 40 and the hidden Bob 45 are both faster than Cy's 46; counting Bob would give rank 3.
  EXPECT_EQ(cy.rank, 2) << "a hidden name is not counted ahead";
  // Ann's 40, 50 and 42, Bob's 45 on two boards and Cy's 46: hiding takes nothing away from the
  // stored runs, and Bob is still hidden here.
  EXPECT_EQ(other->runCount(), 6);
  EXPECT_TRUE(s->unhideName("Bob", "2026-12-31T04:00:00Z"));
  EXPECT_FALSE(s->unhideName("Bob", "2026-12-31T04:00:01Z"));
  EXPECT_EQ(names(other->board("standard:7", PERSON_PACE, 100)), (std::vector<std::string>{"Ann 40", "Bob 45", "Cy 46"}));

  std::vector<std::string> log;
  // Entries come oldest first, one for each change that took effect; the repeated hide and unhide
  // above left none. Undoing has no reason, so its text ends in a space.
  for (const ModerationEntry& e : other->moderationLog()) log.push_back(e.action + " " + e.target + " " + e.reason);
  EXPECT_EQ(log, (std::vector<std::string>{"hide-run " + std::to_string(ann40.id) + " someone else's run",
                                           "unhide-run " + std::to_string(ann40.id) + " ", "hide-name Bob offensive",
                                           "unhide-name Bob "}));
  // False means that nothing had to change; a run that doesn't exist is an error instead, so a
  // mistyped id is not taken for a run already hidden.
  EXPECT_THROW(s->hideRun(999999, "no such run", "2026-12-31T05:00:00Z"), StorageError);
}

// These runs are made without a folded name by the test, and hiding is asked for in other
// spellings than the stored ones. Boards and moderation must still agree on who is the same
// player.
TEST_P(Storages, ModerationTakesNamesAsTheBoardsCompareThem) {
  auto s = openStorage(database_);
  const Stored ann40 = s->store(run("standard:7", "Ann", 40));
  s->store(run("standard:7", "ANN", 44));  // the same player: listed as first written
  s->store(run("standard:7", "Bob", 45));
  // Her listed run hidden: her other run under the other case takes its
  // place, still shown under the name first written.
  EXPECT_TRUE(s->hideRun(ann40.id, "someone else's run", "2026-12-31T01:00:00Z"));
  EXPECT_EQ(names(s->board("standard:7", PERSON_PACE, 100)), (std::vector<std::string>{"Ann 44", "Bob 45"}));
  EXPECT_TRUE(s->unhideRun(ann40.id, "2026-12-31T02:00:00Z"));
  EXPECT_EQ(names(s->board("standard:7", PERSON_PACE, 100)), (std::vector<std::string>{"Ann 40", "Bob 45"}));
  // A name hidden in one case is hidden in every case.
  EXPECT_TRUE(s->hideName("bob", "offensive", "2026-12-31T03:00:00Z"));
  EXPECT_TRUE(s->nameHidden("BOB"));
  EXPECT_EQ(names(s->board("standard:7", PERSON_PACE, 100)), (std::vector<std::string>{"Ann 40"}));
  EXPECT_FALSE(s->hideName("Bob", "again", "2026-12-31T03:00:01Z"));
  EXPECT_TRUE(s->unhideName("BOB", "2026-12-31T04:00:00Z"));
  EXPECT_FALSE(s->nameHidden("Bob"));
}

TEST_P(Storages, BackupRestoresIntoANewHallOnlyOnSqlite) {
  auto s = openStorage(database_);
  for (int i = 0; i < 5; ++i) s->store(run("standard:7", "P" + std::to_string(i), 40 + i));
  // Hidden before the backup, so the copy has to carry the moderation along with the runs.
  s->hideName("P1", "offensive", "2026-12-31T00:00:00Z");
  if (GetParam() != "sqlite") {
    EXPECT_THROW(s->backup("/tmp/never.sqlite3"), StorageError);  // pg_dump's work
    return;
  }
  const std::string copy = (folder_ / "backup.sqlite3").string();
  s->backup(copy);
  EXPECT_THROW(s->backup(copy), StorageError) << "a backup never overwrites a file";
  const std::string fresh = (folder_ / "new.sqlite3").string();
  // Restores to a path where no hall exists yet, then opens the result as any hall would be
  // opened.
  restoreBackup(copy, fresh);
  auto restored = openStorage(fresh);
  EXPECT_EQ(names(restored->board("standard:7", PERSON_PACE, 100)), names(s->board("standard:7", PERSON_PACE, 100)));
  // All five runs, with P1's among them, though the boards compared above show four.
  EXPECT_EQ(restored->runCount(), 5);
  EXPECT_TRUE(restored->nameHidden("P1"));
  EXPECT_THROW(restoreBackup(copy, fresh), StorageError) << "restored over a hall that holds runs";
  const std::string junk = (folder_ / "junk").string();
  // A sound SQLite file with a table of its own, so the refusal has to rest on what the file holds
  // and not on its format.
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
  // The error is looked at first, and the kind counts only when there is none. The cases include a
  // path with an equals sign in it and a connection string with leading blanks and spaces around
  // the sign, so neither a bare search for "=" nor a strict match on "key=" would do. The last
  // case needs /tmp to be a folder on the machine that runs the test.
  for (const auto& c : cases) {
    const DatabaseName d = classifyDatabase(c.given);
    const std::string kind = !d.error.empty() ? "refused" : d.kind == DatabaseName::sqlite ? "sqlite" : "postgresql";
    EXPECT_EQ(kind, c.kind) << c.given << ": " << d.error;
    if (!d.error.empty()) {
      EXPECT_NE(d.error.find("postgresql://"), std::string::npos) << "the message says what to give";
    }
  }
  // Only the password's value is replaced; the other settings keep their text and order.
  EXPECT_EQ(describeDatabase("host=db dbname=hall password=secret user=hall"),
            "host=db dbname=hall password=*** user=hall");
}

TEST_P(Storages, ConcurrentSubmissionsLoseNothing) {
  auto s = openStorage(database_);
  // Several writers at once (and a second storage, as a second process
  // would have), each storing runs for the same few names.
  auto other = openStorage(database_);
  // 200 runs in all, 25 to each thread.
  constexpr int THREADS = 8, RUNS = 25;
  std::vector<RunRecord> all;
  // Made before any thread starts, because run() advances serial_ without a lock. As 37 and 200
  // share no factor, the 200 times are all different, from 30 to 229 seconds. The bests come out
  // as P0 30, P3 31, P1 32, P4 33 and P2 34, so no tie can blur the result.
  for (int i = 0; i < THREADS * RUNS; ++i) all.push_back(run("standard:7", "P" + std::to_string(i % 5), 30 + (i * 37) % 200));
  std::vector<std::thread> threads;
  std::vector<std::string> errors(THREADS);
  for (int t = 0; t < THREADS; ++t)
    threads.emplace_back([&, t] {
      try {
        // Thread 0 takes runs 0, 8, 16 and so on, thread 1 takes 1, 9, 17. Steps of 8 over 5 names
        // bring every thread to every player, so the threads compete for the same best rows. Odd
        // threads use the second storage.
        for (int i = t; i < THREADS * RUNS; i += THREADS) (t % 2 ? *other : *s).store(all[i]);
      } catch (const StorageError& e) {
        // Each thread writes to its own slot of a vector that doesn't grow, so no lock is needed.
        // The texts are checked on the main thread after the join.
        errors[t] = e.what();
      }
    });
  for (auto& th : threads) th.join();
  for (const std::string& e : errors) EXPECT_EQ(e, "");
  std::map<std::string, int> fastest;
  // Works out the expected bests from the records alone. The right side of an assignment is
  // evaluated before the left, so count() doesn't yet see the entry that the left side creates for
  // a new name.
  for (const RunRecord& r : all)
    fastest[r.name] = fastest.count(r.name) ? std::min(fastest[r.name], r.timeSeconds) : r.timeSeconds;
  const std::vector<BoardRow> rows = s->board("standard:7", PERSON_PACE, 100);
  ASSERT_EQ(rows.size(), fastest.size());
  for (const BoardRow& row : rows) EXPECT_EQ(row.timeSeconds, fastest[row.name]) << row.name;
  // The board shows only five runs; looking up each hash shows that the slower ones were stored as
  // well.
  for (const RunRecord& r : all) EXPECT_TRUE(s->replayId(r.replayHash));
  // The index's counts: every run once, every player once.
  const std::vector<BoardSummary> index = s->standardBoards(PERSON_PACE, 100);
  ASSERT_EQ(index.size(), 1u);
  EXPECT_EQ(index[0].runs, THREADS * RUNS);
  EXPECT_EQ(index[0].players, static_cast<std::int64_t>(fastest.size()));
}

// The pace is part of what makes a board: Bot's 5 seconds don't push Ann's 50 down, and Ann holds
// a best at each pace.
TEST_P(Storages, MachinePacedRunsRankOnBoardsOfTheirOwn) {
  auto s = openStorage(database_);
  s->store(run("standard:7", "Ann", 50));
  const Stored bot = s->store(run("standard:7", "Bot", 5, MACHINE_PACE));
  EXPECT_TRUE(bot.listed);
  EXPECT_EQ(bot.rank, 1);
  const Stored annBot = s->store(run("standard:7", "Ann", 6, MACHINE_PACE));  // the same name, at both paces
  EXPECT_EQ(annBot.rank, 2);
  EXPECT_EQ(names(s->board("standard:7", PERSON_PACE, 100)), (std::vector<std::string>{"Ann 50"}));
  EXPECT_EQ(names(s->board("standard:7", MACHINE_PACE, 100)), (std::vector<std::string>{"Bot 5", "Ann 6"}));
}

TEST_P(Storages, TheIndexListsStandardBoardsMostPlayedFirst) {
  auto s = openStorage(database_);
  for (const auto& [board, name, seconds] : std::vector<std::tuple<std::string, std::string, int>>{
           {"standard:7", "Ann", 50}, {"standard:7", "Ann", 45}, {"standard:7", "Bob", 60},  // 3 runs, 2 players
           {"standard:9", "Ann", 70}, {"standard:9", "Bob", 41}, {"standard:9", "Cy", 55},   // 3 runs, 3 players
           {"standard:3", "Ann", 38},                                                      // 1 run
           {"daily:2026-12-25", "Ann", 40}, {"daily:2026-12-25", "Bob", 40}}) {            // no standard board
    s->store(run(board, name, seconds));
  }
  s->store(run("standard:11", "Bot", 5, MACHINE_PACE));
  std::vector<std::string> people;
  for (const BoardSummary& b : s->standardBoards(PERSON_PACE, 100))
    people.push_back(std::to_string(b.number) + ": " + std::to_string(b.runs) + " runs, " +
                     std::to_string(b.players) + " players, best " + std::to_string(b.bestTime));
  // Boards 9 and 7 both have 3 runs, so the number of players, 3 against 2, puts 9 first. Board 3
  // has a single run and comes last. The daily board and the machine's board 11 must not appear.
  EXPECT_EQ(people, (std::vector<std::string>{"9: 3 runs, 3 players, best 41", "7: 3 runs, 2 players, best 45",
                                              "3: 1 runs, 1 players, best 38"}));
  // Moderation: a hidden name is no player shown, nor a player whose only
  // run is hidden; a board with no one left shown is off the index.
  auto index = [&s] {
    std::vector<std::string> out;
    for (const BoardSummary& b : s->standardBoards(PERSON_PACE, 100))
      out.push_back(std::to_string(b.number) + ": " + std::to_string(b.players) + " players, best " + std::to_string(b.bestTime));
    return out;
  };
  ASSERT_TRUE(s->hideName("bob", "offensive", "2026-12-31T03:00:00Z"));
  // The loop above didn't keep the ids, so Ann's only run on board 3 is found through the board
  // itself.
  const std::int64_t annOn3 = s->board("standard:3", PERSON_PACE, 1).at(0).id;
  ASSERT_TRUE(s->hideRun(annOn3, "someone else's run", "2026-12-31T03:00:01Z"));
  // Without Bob's 41, board 9 falls back to Cy's 55 with 2 players, and board 7 to Ann alone with
  // her 45. Board 3 had only the hidden run and drops out.
  EXPECT_EQ(index(), (std::vector<std::string>{"9: 2 players, best 55", "7: 1 players, best 45"}));
  ASSERT_TRUE(s->unhideName("Bob", "2026-12-31T04:00:00Z"));
  ASSERT_TRUE(s->unhideRun(annOn3, "2026-12-31T04:00:01Z"));
  EXPECT_EQ(index(), (std::vector<std::string>{"9: 3 players, best 41", "7: 2 players, best 45", "3: 1 players, best 38"}));
  // The limit counts boards, not players or runs.
  EXPECT_EQ(s->standardBoards(PERSON_PACE, 1).size(), 1u);
  const std::vector<BoardSummary> machines = s->standardBoards(MACHINE_PACE, 100);
  ASSERT_EQ(machines.size(), 1u);
  EXPECT_EQ(machines[0].number, 11);
}

TEST_P(Storages, ACopyOfAStoredRunIsRefusedWhateverItsNameOrPace) {
  auto s = openStorage(database_);
  const std::vector<double> moments = personMoments(200, 1);
  const Stored original = s->store(keyed("standard:7", "Ann", moments));
  ASSERT_FALSE(original.copy);
  // Nine copies under nine names, each nudged or shifted as a whole: none is
  // stored, and each names the original.
  const double nudges[] = {1e-6, -1e-6, 2e-6, 0.001, 0.1, 1.0, 30.0, 1e-6, 1e-6};
  for (int k = 0; k < 9; ++k) {
    std::vector<double> m = shifted(moments, nudges[k]);
    // A shift of the whole run can't explain this one: key 100 is 10 ms off from the others. The
    // comparison must bear a small difference in a single key among 200.
    if (k == 7) m[100] += 0.01;  // one key moved a little more
    const Stored copy = s->store(keyed("standard:7", "Copy " + std::to_string(k), m, "2468",
                                       k == 8 ? MACHINE_PACE : PERSON_PACE));
    EXPECT_TRUE(copy.copy) << k;
    EXPECT_EQ(copy.original, original.id) << k;
  }
  EXPECT_EQ(names(s->board("standard:7", PERSON_PACE, 100)), (std::vector<std::string>{"Ann 40"}));
  EXPECT_TRUE(s->board("standard:7", MACHINE_PACE, 100).empty());
  auto c = connect(GetParam(), database_);
  // Counted in the table itself, since a copy could be stored and merely kept off the board.
  EXPECT_EQ(count(*c, "SELECT count(*) FROM runs"), 1);
  // Not copies: the same keys at other moments (another person's run of the
  // same route), other keys at the same moments, the same run on another board.
  std::vector<double> other = moments;
  // The keys move by 0, 0.4 and 0.8 s in turn, so no single shift lays this run over the original.
  for (std::size_t i = 0; i < other.size(); ++i) other[i] += 0.4 * static_cast<double>(i % 3);
  EXPECT_FALSE(s->store(keyed("standard:7", "Bob", other)).copy);
  EXPECT_FALSE(s->store(keyed("standard:7", "Cy", moments, "8642")).copy);
  EXPECT_FALSE(s->store(keyed("standard:8", "Di", moments)).copy);
  // Ann's original and the three runs that only resemble it.
  EXPECT_EQ(count(*c, "SELECT count(*) FROM runs"), 4);
}

TEST_P(Storages, CopiesSentAtOnceStoreOneRun) {
  auto s = openStorage(database_);
  auto other = openStorage(database_);  // as a second process would
  const std::vector<double> moments = personMoments(150, 2);
  constexpr int THREADS = 8;
  std::vector<RunRecord> copies;
  // The copies lie 0 to 7 microseconds apart, each with its own name and hash. They are made
  // before the threads start, as keyed() changes serial_.
  for (int t = 0; t < THREADS; ++t) copies.push_back(keyed("standard:5", "P" + std::to_string(t), shifted(moments, t * 1e-6)));
  std::atomic<int> stored{0}, refused{0};
  std::vector<std::thread> threads;
  // Looking for a copy and storing the run must act as one step across both storages: if two
  // threads could look before either had stored, both would be accepted. Nothing is caught here,
  // so a StorageError would end the program and not pass unseen.
  for (int t = 0; t < THREADS; ++t)
    threads.emplace_back([&, t] { ((t % 2 ? *other : *s).store(copies[t]).copy ? refused : stored)++; });
  for (auto& th : threads) th.join();
  // Which thread wins is left to chance, so only the numbers are checked, not the name.
  EXPECT_EQ(stored, 1);
  EXPECT_EQ(refused, THREADS - 1);
  EXPECT_EQ(s->board("standard:5", PERSON_PACE, 100).size(), 1u);
}

TEST_P(Storages, AnUpgradeMovesStoredRunsToTheirBoardsAndSetsCopiesApart) {
  migrateOnlyTo(database_, 1);
  const std::string standard = readShipped("standard.sqr"), daily = readShipped("daily.sqr");
  ASSERT_FALSE(standard.empty());
  // The standard run again under another name with its moments nudged (a
  // copy the old hall took), and a run whose replay names its board.
  Replay nudged = *parseReplay(standard).replay;
  for (Replay::Event& e : nudged.events) e.offset += 1e-6;
  std::string named = standard;
  // The search finds the line break before the first key line, and one further is that line's
  // start, so the board line lands just ahead of the keys. Keys and moments are those of Ann's
  // run, but the other board means it isn't set apart as a copy.
  named.insert(named.find("\nkey ") + 1, "board standard 4242\n");
  ASSERT_TRUE(parseReplay(named).replay) << parseReplay(named).error;
  {
    auto c = connect(GetParam(), database_);
    int serial = 0;
    // At schema 1 every standard run sits under the one board "standard" and has no pace. The five
    // rows cover a plain run, its copy, a daily run, a replay that names its board and a text that
    // can't be parsed.
    for (const auto& [board, name, seconds, replay] : std::vector<std::tuple<std::string, std::string, int, std::string>>{
             {"standard", "Ann", 11, standard}, {"standard", "Thief", 11, formatReplay(nudged)},
             {"daily:2026-12-25", "Ann", 40, daily}, {"standard", "Named", 11, named},
             {"standard", "Unread", 30, "not a replay"}}) {
      c->query("INSERT INTO runs (board, name, time_seconds, keys, submitted_at, replay, replay_hash) "
               "VALUES ($1, $2, $3, 200, '2026-12-25T07:00:00Z', $4, $5)",
               {board, name, std::int64_t{seconds}, replay, "old-" + std::to_string(++serial)});
      c->query("INSERT INTO best (board, name, run_id, time_seconds) SELECT board, name, id, time_seconds FROM runs "
               "WHERE replay_hash = $1", {"old-" + std::to_string(serial)});
    }
  }
  auto s = openStorage(database_);
  EXPECT_EQ(s->schemaVersion(), newestSchema());
  // The board is the one the verifier finds in the replay, and so are the keys.
  const Verdict v = verifyReplay(standard);
  ASSERT_TRUE(v.standardBoard) << v.json();
  const std::string board = standardBoardKey(*v.standardBoard);
  EXPECT_EQ(names(s->board(board, PERSON_PACE, 100)), (std::vector<std::string>{"Ann 11"}));
  EXPECT_EQ(names(s->board("standard:4242", PERSON_PACE, 100)), (std::vector<std::string>{"Named 11"}));
  EXPECT_FALSE(s->board("standard:4242", PERSON_PACE, 100).at(0).witnessed) << "no run stored before was witnessed";
  EXPECT_TRUE(s->board("standard:4242", PERSON_PACE, 100, true).empty());
  EXPECT_EQ(names(s->board("daily:2026-12-25", PERSON_PACE, 100)), (std::vector<std::string>{"Ann 40"}));
  auto c = connect(GetParam(), database_);
  EXPECT_EQ(c->query("SELECT keys_digest FROM runs WHERE name = 'Ann' AND board = $1", {board}).at(0).at(0), v.keysDigest);
  // A replay that can't be read gives no board number, so the run keeps its old board and doesn't
  // stop the upgrade.
  EXPECT_EQ(c->query("SELECT board FROM runs WHERE name = 'Unread'").at(0).at(0), "standard");
  EXPECT_EQ(count(*c, "SELECT count(*) FROM runs"), 5) << "every stored run is kept";
  const std::vector<BoardSummary> index = s->standardBoards(PERSON_PACE, 100);
  ASSERT_EQ(index.size(), 2u);  // one run each: the lower number first
  // Holds as long as the shipped replay's board number is above 4242, because equal counts are
  // ordered by number.
  EXPECT_EQ(index[0].number, 4242);
  EXPECT_EQ(index[1].number, *v.standardBoard);
  EXPECT_EQ(index[1].runs, 1) << "the copy is not counted";
  // A copy submitted now of the run stored then is refused too.
  RunRecord again = run(board, "Later", 11);
  again.replay = formatReplay(nudged);
  again.keysDigest = v.keysDigest;
  again.keyMoments = shifted(v.keyMoments, 2e-6);
  EXPECT_TRUE(s->store(again).copy);
}

TEST_P(Storages, WitnessedRunsRankOnTheBoardAndOnItsWitnessedList) {
  auto s = openStorage(database_);
  RunRecord annLive = run("standard:9", "Ann", 50);
  annLive.witnessed = true;
  const Stored a = s->store(annLive);
  EXPECT_EQ(a.rank, 1);
  EXPECT_EQ(a.witnessedRank, 1);
  const Stored b = s->store(run("standard:9", "Bob", 40));  // ordinary: ranks first, on the board alone
  EXPECT_EQ(b.rank, 1);
  // 0 stands for no place on the witnessed list; real ranks start at 1.
  EXPECT_EQ(b.witnessedRank, 0);
  s->store(run("standard:9", "Ann", 45));  // Ann's best is now an ordinary run; her witnessed one stays on its list
  RunRecord cyLive = run("standard:9", "Cy", 48);
  cyLive.witnessed = true;
  // Third on the whole board, behind 40 and 45, but first among the witnessed, where Ann still
  // stands with her 50.
  EXPECT_EQ(s->store(cyLive).witnessedRank, 1);
  const std::vector<BoardRow> all = s->board("standard:9", PERSON_PACE, 100);
  EXPECT_EQ(names(all), (std::vector<std::string>{"Bob 40", "Ann 45", "Cy 48"}));
  // The mark belongs to the run shown and not to the player: Ann's row is her ordinary 45, so it
  // is unmarked although she has a witnessed run.
  EXPECT_EQ((std::vector<bool>{all[0].witnessed, all[1].witnessed, all[2].witnessed}), (std::vector<bool>{false, false, true}));
  const std::vector<BoardRow> witnessed = s->board("standard:9", PERSON_PACE, 100, true);
  EXPECT_EQ(names(witnessed), (std::vector<std::string>{"Cy 48", "Ann 50"}));
  EXPECT_EQ(witnessed[1].id, a.id);
  EXPECT_TRUE(witnessed[0].witnessed && witnessed[1].witnessed);
  EXPECT_TRUE(s->board("standard:9", MACHINE_PACE, 100, true).empty());
}

TEST_P(Storages, LiveRunsAreSharedByTheirId) {
  auto s = openStorage(database_);
  auto other = openStorage(database_);  // a second hall on the same database
  LiveRecord l;
  l.id = "0123456789abcdef0123456789abcdef";
  l.tokenHash = std::string(64, 'a');
  l.board = "standard:77";
  l.name = "Ann";
  l.owner = "hall-a";
  l.dealtAt = "2026-12-31T06:00:00Z";
  s->createLive(l);
  // The second try goes through the other storage, so the id has to be refused by the shared
  // database and not by one hall's memory.
  EXPECT_THROW(other->createLive(l), StorageError) << "an id is one run's";
  const std::optional<LiveRecord> seen = other->live(l.id);
  ASSERT_TRUE(seen);
  EXPECT_EQ(seen->owner, "hall-a");
  EXPECT_EQ(seen->tokenHash, l.tokenHash);
  EXPECT_EQ(seen->board, "standard:77");
  // The test never set a state, so a new live run starts out as dealt.
  EXPECT_EQ(seen->state, "dealt");
  // Differs from the real id in the last digit alone, so a lookup that matched only a part of the
  // id would be caught.
  EXPECT_FALSE(other->live("0123456789abcdef0123456789abcdee")) << "a guessed id is no run";
  RunRecord r = run("standard:77", "Ann", 55);
  r.witnessed = true;
  const Stored stored = s->store(r);
  // Takes the new state, the rule and the stored run's id together; the reads through the other
  // storage then show what a second hall sees.
  s->updateLive(l.id, "witnessed", "", stored.id);
  EXPECT_EQ(other->live(l.id)->state, "witnessed");
  EXPECT_EQ(other->live(l.id)->runId, stored.id);
  // A later update replaces what the earlier one wrote, even after a run was witnessed. The
  // storage keeps the latest state it is given, together with the rule that decided it.
  s->updateLive(l.id, "not-witnessed", "live-drift", 0);
  EXPECT_EQ(other->live(l.id)->rule, "live-drift");
}

// The parameter is both the switch that SetUp() and connect() compare and the end of each test's
// name, so it may hold only letters, digits and underscores. Any value other than "sqlite" is
// treated as PostgreSQL.
INSTANTIATE_TEST_SUITE_P(Databases, Storages, testing::Values("sqlite", "postgresql"),
                         [](const auto& info) { return info.param; });

}  // namespace
}  // namespace sq::hall
