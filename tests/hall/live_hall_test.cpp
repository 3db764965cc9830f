// The hall's live runs over its real storage, on SQLite and on the
// PostgreSQL server with_postgres.sh started: a run dealt, played line by
// line (runs made at a person's pace by hall_make_runs on board 4242, in the
// folder given as the first argument), ranked and marked when witnessed,
// refused when its clock or its connection say otherwise.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <nlohmann/json.hpp>
#include <sstream>

#include "hall/hall_database.h"
#include "hall/live_hall.h"
#include "verify/verifier.h"

namespace sq::hall {
namespace {

using json = nlohmann::json;

// Plays recorded runs against a LiveHall line by line and checks both its answers and the rows it
// leaves in storage. A run goes from deal, which gives an id and a token, to open, which trades
// them for a connection number, to line, which takes the replay's lines on that connection.
// Arrival times are passed in as arguments, so a minute's play takes no real waiting and a slow
// clock is plain arithmetic. The fixture gives a test empty storage, and main must set the runs
// folder before the tests start.
std::string runsDir;
constexpr int BOARD = 4242;

// A file that can't be opened gives an empty vector, not an error.
std::vector<std::string> runLines(int n) {
  std::ifstream in(runsDir + "/run-" + std::to_string(n) + ".sqr");
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// Gives a timed line's moment in seconds: "key 12.5 20" yields 12.5, because stod stops at the
// space. The -1 marks a line with no time of its own, which callers test for with >= 0.
double momentOf(const std::string& line) {
  for (const char* word : {"key ", "clock ", "break ", "quit "})
    if (line.rfind(word, 0) == 0) return std::stod(line.substr(std::string(word).size()));
  return -1;
}

// An arbitrary fixed origin: at(22.2) is 22.2 seconds after it, whatever the machine's clock says.
const SteadyTime epoch = SteadyTime(std::chrono::hours(1000));
SteadyTime at(double seconds) {
  return epoch + std::chrono::duration_cast<SteadyTime::duration>(std::chrono::duration<double>(seconds));
}

// The parameter picks the storage, so a test body runs unchanged on both databases.
class LiveHalls : public testing::TestWithParam<std::string> {
 protected:
  void SetUp() override {
    if (GetParam() == "sqlite") {
      folder_ = std::filesystem::temp_directory_path() / ("sq-hall-live-" + std::to_string(getpid()));
      // A process id can come round again, so a folder left by an earlier process is cleared
      // first.
      std::filesystem::remove_all(folder_);
      std::filesystem::create_directories(folder_);
      database_ = (folder_ / "hall.sqlite3").string();
    } else {
      const char* conninfo = std::getenv("SQ_TEST_POSTGRES");
      // Skipping here also skips the test body; TearDown still runs and finds folder_ empty.
      if (!conninfo) GTEST_SKIP() << "no PostgreSQL server: run through with_postgres.sh";
      database_ = conninfo;
      // The server's tables outlive a test, so they go before openStorage runs; otherwise rows
      // from an earlier test could upset the ranks and the empty board expected below.
      openPostgres(database_)->script("DROP TABLE IF EXISTS best, best_witnessed, boards, live_runs, runs, schema_migrations, "
                                          "hidden_names, moderation_log, board_stamp");
    }
    storage_ = openStorage(database_);
    service_ = std::make_unique<HallService>(*storage_, ServiceConfig{});
    hall_ = makeHall("hall-a", *storage_, *service_);
  }
  void TearDown() override {
    if (!folder_.empty()) std::filesystem::remove_all(folder_);
  }

  // Takes its storage and service as arguments so that a test can set up a second hall beside
  // hall_.
  static std::unique_ptr<LiveHall> makeHall(const std::string& owner, Storage& storage, HallService& service) {
    LiveConfig config;
    config.owner = owner;
    // Pins the board to the one the recorded runs were played on; a run on another board than the
    // one dealt would be refused.
    config.dealStandard = [] { return DealtBoard{BOARD, ""}; };
    return std::make_unique<LiveHall>(storage, service, config);
  }

  json deal(double when, const std::string& name = "Ann") {
    const Reply r = hall_->deal(json{{"name", name}}.dump(), at(when));
    EXPECT_EQ(r.status, 201) << r.body;
    return json::parse(r.body);
  }

  // Sends lines [from, to) on connection `c`, each timed line at
  // `arrival(moment, index)`, the others with the line before; the last answer.
  json send(const json& dealt, std::uint64_t c, const std::vector<std::string>& lines, std::size_t from, std::size_t to,
            const std::function<double(double, std::size_t)>& arrival) {
    json last;
    double when = arrival(0, 0);
    for (std::size_t i = from; i < to; ++i) {
      const double moment = i == 1 ? 0 : momentOf(lines[i]);
      if (moment >= 0) when = arrival(moment, i);
      bool ended = false;
      last = json::parse(hall_->line(dealt["id"], c, lines[i], at(when), ended));
      // The answer that ends a run carries its outcome, so it leaves the loop before the ack is
      // checked.
      if (ended) break;
      EXPECT_EQ(last["ack"], i + 1);
    }
    return last;
  }

  std::string database_;
  std::filesystem::path folder_;
  // Members are destroyed in reverse order, so the hall goes before the service and the storage it
  // was made with.
  std::unique_ptr<Storage> storage_;
  std::unique_ptr<HallService> service_;
  std::unique_ptr<LiveHall> hall_;
};

double network(std::size_t i) { return 0.03 + 0.1 * std::fabs(std::sin(i * 7.31)); }

TEST_P(LiveHalls, ADealtRunPlayedLiveIsWitnessedRankedAndMarked) {
  const json dealt = deal(0);
  EXPECT_EQ(dealt["id"].get<std::string>().size(), 32u);
  EXPECT_EQ(dealt["token"].get<std::string>().size(), 64u);
  EXPECT_EQ(dealt["board"]["line"], "board standard 4242");
  EXPECT_EQ(dealt["events"], "/api/live/" + dealt["id"].get<std::string>() + "/events");
  EXPECT_NE(deal(0, "Bob")["token"], dealt["token"]);

  const LiveHall::Opened o = hall_->open(dealt["id"], dealt["token"], at(1));
  ASSERT_EQ(o.status, 0) << o.body;
  const std::vector<std::string> lines = runLines(0);
  // Moment 10 arrives between 12.03 and 12.13: a constant offset plus a small delay still counts
  // as live.
  const json end = send(dealt, o.connection, lines, 0, lines.size(), [](double m, std::size_t i) { return 2 + m + network(i); });
  EXPECT_EQ(end["ended"], true);
  ASSERT_EQ(end["witnessed"], true) << end.dump();
  EXPECT_EQ(end["status"], 201) << end.dump();
  EXPECT_EQ(end["result"]["rank"], 1);
  EXPECT_EQ(end["result"]["witnessedRank"], 1);
  EXPECT_EQ(end["result"]["witnessed"], true);

  const std::vector<BoardRow> witnessed = storage_->board(standardBoardKey(BOARD), PERSON_PACE, 100, true);
  ASSERT_EQ(witnessed.size(), 1u);
  EXPECT_EQ(witnessed[0].name, "Ann");
  const std::string replay = *storage_->replay(witnessed[0].id);
  EXPECT_NE(replay.find("\n# witnessed live: run " + dealt["id"].get<std::string>()), std::string::npos) << replay;
  EXPECT_TRUE(verifyReplay(replay).verified) << "the mark is a comment every reader passes over";
  const std::optional<LiveRecord> row = storage_->live(dealt["id"]);
  ASSERT_TRUE(row);
  EXPECT_EQ(row->state, "witnessed");
  EXPECT_EQ(row->runId, witnessed[0].id);
  EXPECT_EQ(row->tokenHash.find(dealt["token"].get<std::string>()), std::string::npos) << "only the token's digest is kept";

  // The token again, after the run: refused; so are a wrong token and a guessed id.
  EXPECT_EQ(hall_->open(dealt["id"], dealt["token"], at(200)).status, 410);
  // A wrong token gets the same 404 as an unknown id, so the answer doesn't reveal that the run
  // exists.
  EXPECT_EQ(hall_->open(dealt["id"], std::string(64, '0'), at(200)).status, 404);
  std::string guessed = dealt["id"];
  guessed[0] = guessed[0] == 'a' ? 'b' : 'a';
  EXPECT_EQ(hall_->open(guessed, dealt["token"], at(200)).status, 404);
  hall_->sweep(at(400));  // forgotten by this process: the database still answers for it
  EXPECT_EQ(hall_->held(), 1u) << "Bob's run, never begun, ended and is kept a while";
  EXPECT_EQ(hall_->open(dealt["id"], dealt["token"], at(400)).status, 410);
}

TEST_P(LiveHalls, AClockAtHalfSpeedOrABurstIsNotWitnessedAndNothingIsStored) {
  const std::vector<std::string> lines = runLines(1);
  // The first way doubles time, so moment 10 arrives 10 s later than live play would. The second
  // holds back moments between 5 and 15 until about 17, so moment 6 is some 9 s late.
  const std::function<double(double, std::size_t)> ways[] = {
      [](double m, std::size_t i) { return 2 + 2 * m + network(i); },
      [](double m, std::size_t i) { return 2 + (m > 5 && m < 15 ? 15 : m) + network(i); },
  };
  for (const auto& arrival : ways) {
    const json dealt = deal(0);
    const LiveHall::Opened o = hall_->open(dealt["id"], dealt["token"], at(1));
    const json end = send(dealt, o.connection, lines, 0, lines.size(), arrival);
    EXPECT_EQ(end["ended"], true);
    EXPECT_EQ(end["witnessed"], false);
    EXPECT_EQ(end["rule"], "live-drift");
    EXPECT_NE(end["message"].get<std::string>().find("/api/runs"), std::string::npos);
    EXPECT_EQ(storage_->live(dealt["id"])->state, "not-witnessed");
    EXPECT_EQ(storage_->live(dealt["id"])->rule, "live-drift");
  }
  EXPECT_TRUE(storage_->board(standardBoardKey(BOARD), PERSON_PACE, 100).empty());
}

TEST_P(LiveHalls, ADroppedConnectionResumedInTimeKeepsTheRun) {
  const std::vector<std::string> lines = runLines(2);
  const json dealt = deal(0);
  const LiveHall::Opened first = hall_->open(dealt["id"], dealt["token"], at(1));
  auto live = [](double m, std::size_t i) { return 2 + m + network(i); };
  // Finds the first line at moment 20 or later; untimed lines give -1 and are passed over.
  std::size_t cut = 0;
  while (momentOf(lines[cut]) < 20) ++cut;
  send(dealt, first.connection, lines, 0, cut, live);
  // The last line sent has a moment below 20 and so arrives before 22.13; the close at 22.2
  // follows it.
  hall_->closed(dealt["id"], first.connection, at(22.2));
  hall_->sweep(at(25));
  EXPECT_EQ(hall_->open(dealt["id"], "not the token", at(26)).status, 404);
  const LiveHall::Opened again = hall_->open(dealt["id"], dealt["token"], at(28));
  ASSERT_EQ(again.status, 0) << again.body;
  EXPECT_EQ(again.lines, cut) << "the client sends from where the hall stands";
  bool ended = false;
  // The old connection's number stops working once the run is resumed. The refused line isn't
  // counted, so the same line is sent again below and must be acknowledged as cut + 1.
  EXPECT_EQ(json::parse(hall_->line(dealt["id"], first.connection, lines[cut], at(28.1), ended))["error"], "replaced");
  const json end = send(dealt, again.connection, lines, cut, lines.size(),
                        [](double m, std::size_t i) { return std::max(28.1, 2 + m + network(i)); });
  EXPECT_EQ(end["witnessed"], true) << end.dump();
  EXPECT_EQ(end["status"], 201);

  // Not back in time: the run ends; its lines so far are the player's to submit.
  const json late = deal(100, "Cy");
  const LiveHall::Opened o = hall_->open(late["id"], late["token"], at(101));
  send(late, o.connection, lines, 0, 10, [](double m, std::size_t i) { return 102 + m + network(i); });
  hall_->closed(late["id"], o.connection, at(105));
  // This is 16 s after the close, too long to resume; the run above came back after 5.8 s.
  hall_->sweep(at(121));
  const LiveHall::Opened tooLate = hall_->open(late["id"], late["token"], at(122));
  EXPECT_EQ(tooLate.status, 410);
  EXPECT_EQ(json::parse(tooLate.body)["outcome"]["rule"], "live-dropped");
}

// Both halls share the database, but hall-a dealt the run, so hall-b answers 421 with the owner's
// name. The token is judged first: a wrong one gets 404.
TEST_P(LiveHalls, AnotherHallOnTheDatabaseSendsTheRunToItsOwner) {
  auto storageB = openStorage(database_);
  HallService serviceB(*storageB, ServiceConfig{});
  auto hallB = makeHall("hall-b", *storageB, serviceB);
  const json dealt = deal(0);
  const LiveHall::Opened o = hallB->open(dealt["id"], dealt["token"], at(1));
  EXPECT_EQ(o.status, 421);
  EXPECT_EQ(json::parse(o.body)["owner"], "hall-a");
  EXPECT_EQ(hallB->open(dealt["id"], "wrong", at(1)).status, 404) << "nor does it tell a guesser whose the run is";
}

TEST_P(LiveHalls, ADealIsAskedForProperly) {
  EXPECT_EQ(hall_->deal("not json", at(0)).status, 400);
  EXPECT_EQ(hall_->deal(R"({"name": 5})", at(0)).status, 400);
  // Well-formed JSON with a blank name gets 422, while bad JSON, a wrong type or an unknown board
  // gets 400.
  EXPECT_EQ(hall_->deal(R"({"name": "   "})", at(0)).status, 422);
  EXPECT_EQ(hall_->deal(R"({"name": "Ann", "board": "mine"})", at(0)).status, 400);
  const Reply daily = hall_->deal(R"({"name": "Ann", "board": "daily"})", at(0));
  ASSERT_EQ(daily.status, 201);
  EXPECT_EQ(json::parse(daily.body)["board"]["kind"], "daily");
  EXPECT_EQ(daily.note.find(json::parse(daily.body)["token"].get<std::string>()), std::string::npos) << "no token in the log";
}

// The value is both the test's name suffix and what SetUp compares; anything but "sqlite" takes
// the PostgreSQL branch.
INSTANTIATE_TEST_SUITE_P(Databases, LiveHalls, testing::Values("sqlite", "postgresql"),
                         [](const auto& info) { return info.param; });

}  // namespace
}  // namespace sq::hall

int main(int argc, char** argv) {
  // Removes GoogleTest's own flags from argv, so the count below sees just the program name and
  // the folder.
  testing::InitGoogleTest(&argc, argv);
  if (argc != 2) {
    std::fprintf(stderr, "usage: hall_live_hall_tests RUNS_DIR\n");
    return 2;
  }
  sq::hall::runsDir = argv[1];
  return RUN_ALL_TESTS();
}
