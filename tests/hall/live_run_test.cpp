// A live run's rules, with runs the route finder played at a person's pace
// (made by hall_make_runs into the folder given as the first argument) sent
// line by line with the arrivals a network, a slowed clock, a burst or a
// precomputed route would give.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <functional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "hall/hall_replays.h"
#include "hall/live_run.h"
#include "replay/replay_file.h"

namespace sq::hall {
namespace {

std::string runsDir;

std::string readRun(int n) {
  std::ifstream in(runsDir + "/run-" + std::to_string(n) + ".sqr");
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

std::vector<std::string> linesOf(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

double momentOf(const std::string& line) {
  for (const char* word : {"key ", "clock ", "break ", "quit "})
    if (line.rfind(word, 0) == 0) return std::stod(line.substr(std::string(word).size()));
  return -1;
}

DealtBoard boardOf(const std::string& text) {
  DealtBoard board;
  board.standard = standardBoardOf(parseReplay(text).replay.value());
  return board;
}

const SteadyTime dealt = SteadyTime(std::chrono::hours(100));
SteadyTime at(double seconds) {
  return dealt + std::chrono::duration_cast<SteadyTime::duration>(std::chrono::duration<double>(seconds));
}

// Sends every line; `arrival` gives a timed line's arrival in seconds after
// the deal from its moment and its index; the others arrive with the line
// before them. The start line is moment 0.
void play(LiveRun& run, const std::vector<std::string>& lines, const std::function<double(double, std::size_t)>& arrival) {
  double last = 0;
  for (std::size_t i = 0; i < lines.size() && !run.over(); ++i) {
    const double moment = i == 1 ? 0 : momentOf(lines[i]);
    if (moment >= 0) last = arrival(moment, i);
    run.line(lines[i], at(last));
  }
}

// A network's own delay: 30-130 ms, varying from line to line.
double network(std::size_t i) { return 0.03 + 0.1 * std::fabs(std::sin(i * 12.9898)); }

TEST(LiveRun, TheHallsClockDecides) {
  const std::string text = readRun(0);
  const std::vector<std::string> lines = linesOf(text);
  double last = 0;
  for (const std::string& line : lines) last = std::max(last, momentOf(line));
  ASSERT_GT(last, 40) << "a run at a person's pace";
  struct Case {
    const char* what;
    std::function<double(double, std::size_t)> arrival;
    const char* rule;  // empty: witnessed
  };
  const Case cases[] = {
      {"played live over a network", [](double m, std::size_t i) { return 2 + m + network(i); }, ""},
      {"one key held up by a lost segment",
       [](double m, std::size_t i) { return 2 + m + network(i) + (i == 40 ? 0.3 : 0); }, ""},
      {"the game under a clock at half speed", [](double m, std::size_t i) { return 2 + 2 * m + network(i); }, "live-drift"},
      {"the game under a clock 2 % slow", [](double m, std::size_t i) { return 2 + 1.02 * m + network(i); }, "live-drift"},
      {"keys held back and sent in a burst",
       [](double m, std::size_t i) { return 2 + (m > 10 && m < 20 ? 20 : m) + network(i); }, "live-drift"},
      {"a route sent ahead of its play", [](double, std::size_t i) { return 2 + network(i); }, "live-drift"},
      {"a precomputed run whose offset drifts 0.8 s over the run",
       [last](double m, std::size_t i) { return 2 + m + 0.8 * m / last + network(i); }, "live-drift"},
      {"a start after the deadline to begin", [](double m, std::size_t i) { return 31 + m + network(i); }, "live-begin-late"},
  };
  for (const Case& c : cases) {
    LiveRun run("id", tokenDigest("t"), boardOf(text), dealt);
    play(run, lines, c.arrival);
    ASSERT_TRUE(run.over()) << c.what;
    if (*c.rule == 0) {
      EXPECT_EQ(run.state(), LiveState::witnessed) << c.what << ": " << run.rule() << " " << run.reason();
      ASSERT_TRUE(run.verdict()) << c.what;
      EXPECT_TRUE(run.verdict()->verified);
      EXPECT_EQ(run.replay(), text) << c.what << ": the replay is the game's own";
      EXPECT_LE(run.spreadSeconds(), 0.5);
    } else {
      EXPECT_EQ(run.state(), LiveState::notWitnessed) << c.what;
      EXPECT_EQ(run.rule(), c.rule) << c.what << ": " << run.reason();
      EXPECT_FALSE(run.reason().empty());
    }
  }
}

TEST(LiveRun, TheBoardDealtAndTheVerdict) {
  const std::string text = readRun(0);
  std::vector<std::string> lines = linesOf(text);
  auto live = [](double m, std::size_t i) { return 1 + m + network(i); };
  {  // the same run on another board than the one dealt: refused at its end
    DealtBoard other = boardOf(text);
    other.standard = (*other.standard + 1) % 65536;
    LiveRun run("id", tokenDigest("t"), other, dealt);
    play(run, lines, live);
    EXPECT_EQ(run.rule(), "live-board") << run.reason();
  }
  {  // a board line naming another board: refused as it arrives
    std::vector<std::string> named = lines;
    named.insert(named.begin() + 2, "board standard " + std::to_string((*boardOf(text).standard + 7) % 65536));
    LiveRun run("id", tokenDigest("t"), boardOf(text), dealt);
    play(run, named, live);
    EXPECT_EQ(run.rule(), "live-board");
    EXPECT_EQ(run.replay().find("board"), std::string::npos);
  }
  {  // a run the verifier refuses (its end line's time changed) is not witnessed, with the verifier's rule
    std::vector<std::string> forged = lines;
    std::string& endLine = forged.back();
    const std::size_t timeAt = endLine.find(' ', 4) + 1;
    endLine.replace(timeAt, endLine.find(' ', timeAt) - timeAt, "1");
    LiveRun run("id", tokenDigest("t"), boardOf(text), dealt);
    play(run, forged, live);
    EXPECT_EQ(run.state(), LiveState::notWitnessed);
    ASSERT_TRUE(run.verdict());
    EXPECT_EQ(run.rule(), run.verdict()->rule);
    EXPECT_FALSE(run.rule().empty());
  }
  {  // lines that are no replay's
    LiveRun run("id", tokenDigest("t"), boardOf(text), dealt);
    run.line(lines[0], at(1));
    run.line(lines[1], at(1));
    EXPECT_TRUE(run.line("key 0.5", at(1.5)).accepted);  // the verifier judges the rest of a line at the end
    EXPECT_FALSE(run.line("key soon 20", at(2)).accepted);
    EXPECT_EQ(run.rule(), "live-format");
    EXPECT_FALSE(run.line(lines[2], at(2)).accepted) << "nothing after the run is over";
  }
}

TEST(LiveRun, ADroppedConnection) {
  const std::string text = readRun(1);
  const std::vector<std::string> lines = linesOf(text);
  const DealtBoard board = boardOf(text);
  // Lost at moment 20 for 6 s: the lines played meanwhile arrive when it resumes.
  const double lostAt = 1 + 20, resumeAt = lostAt + 6;
  {
    LiveRun run("id", tokenDigest("token"), board, dealt);
    bool lost = false, back = false;
    play(run, lines, [&](double m, std::size_t i) {
      const double arrival = 1 + m + network(i);
      if (arrival < lostAt) return arrival;
      if (!lost) {
        run.dropped(at(lostAt));
        lost = true;
        EXPECT_FALSE(run.resume("tokem", at(lostAt + 1))) << "a wrong token";
        EXPECT_EQ(run.state(), LiveState::dropped);
      }
      if (!back) back = run.resume("token", at(resumeAt));
      return std::max(arrival, resumeAt + 0.05);
    });
    EXPECT_TRUE(back);
    EXPECT_EQ(run.state(), LiveState::witnessed) << run.rule() << " " << run.reason();
    EXPECT_NEAR(run.outageSeconds(), 6, 1e-6);
    EXPECT_FALSE(run.resume("token", at(resumeAt + 200))) << "a token used again after its run";
  }
  {  // the game's clock slowed while the connection was down: caught once it is back
    LiveRun run("id", tokenDigest("token"), board, dealt);
    bool lost = false;
    play(run, lines, [&](double m, std::size_t i) {
      const double arrival = 1 + m + network(i);
      if (arrival < lostAt) return arrival;
      if (!lost) {
        run.dropped(at(lostAt));
        run.resume("token", at(resumeAt));
        lost = true;
      }
      return std::max(arrival + 3, resumeAt + 0.05);
    });
    EXPECT_EQ(run.rule(), "live-drift");
  }
  {  // not back in time: the run ends, its replay kept to submit as an ordinary run
    LiveRun run("id", tokenDigest("token"), board, dealt);
    for (std::size_t i = 0; i < 5; ++i) run.line(lines[i], at(1 + std::max(0.0, momentOf(lines[i]))));
    run.dropped(at(10));
    run.tick(at(24));
    EXPECT_EQ(run.state(), LiveState::dropped);
    EXPECT_FALSE(run.resume("token", at(25.1)));
    EXPECT_EQ(run.rule(), "live-dropped");
    EXPECT_EQ(run.replay(), lines[0] + "\n" + lines[1] + "\n" + lines[2] + "\n" + lines[3] + "\n" + lines[4] + "\n");
  }
}

TEST(LiveRun, SecretsAndBoards) {
  std::set<std::string> seen;
  for (int i = 0; i < 200; ++i) seen.insert(randomHex(16));
  EXPECT_EQ(seen.size(), 200u);
  EXPECT_EQ(randomHex(16).size(), 32u);
  EXPECT_EQ(randomHex(5).size(), 10u);
  std::set<int> boards;
  for (int i = 0; i < 200; ++i) {
    const DealtBoard b = dealStandardBoard();
    ASSERT_TRUE(b.standard);
    EXPECT_GE(*b.standard, 0);
    EXPECT_LT(*b.standard, 65536);
    boards.insert(*b.standard);
  }
  EXPECT_GT(boards.size(), 190u);
  EXPECT_TRUE(sameSecret("abc", "abc"));
  EXPECT_FALSE(sameSecret("abc", "abd"));
  EXPECT_FALSE(sameSecret("abc", "abcd"));
  EXPECT_FALSE(sameSecret("", "a"));
  LiveRun run("id", tokenDigest("secret"), DealtBoard{1, ""}, dealt);
  EXPECT_TRUE(run.tokenMatches("secret"));
  EXPECT_FALSE(run.tokenMatches("Secret"));
  EXPECT_EQ((DealtBoard{{}, "2026-12-31"}.text()), "daily 2026-12-31");
}

}  // namespace
}  // namespace sq::hall

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  if (argc != 2) {
    std::fprintf(stderr, "usage: hall_live_run_tests RUNS_DIR\n");
    return 2;
  }
  sq::hall::runsDir = argv[1];
  return RUN_ALL_TESTS();
}
