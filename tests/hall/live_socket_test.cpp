// A live run's connection over real sockets: the WebSocket protocol from a
// client as the game speaks it, with the hall's clock run 10 times as fast
// as the wall's so that a minute's game at a person's pace plays in seconds
// (the client sleeps its moments' gaps divided by the same factor). Runs
// made by hall_make_runs on board 4242, in the folder given as the first argument.
#include <gtest/gtest.h>
#include <unistd.h>

#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <thread>

#include "hall/live_socket.h"

namespace sq::hall {
namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;
using json = nlohmann::json;

std::string runsDir;
constexpr double SPEED = 10;
const auto realStart = std::chrono::steady_clock::now();
SteadyTime fastClock() { return realStart + (std::chrono::steady_clock::now() - realStart) * static_cast<long long>(SPEED); }

std::vector<std::string> runLines(int n) {
  std::ifstream in(runsDir + "/run-" + std::to_string(n) + ".sqr");
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

double momentOf(const std::string& line) {
  for (const char* word : {"key ", "clock ", "break ", "quit "})
    if (line.rfind(word, 0) == 0) return std::stod(line.substr(std::string(word).size()));
  return -1;
}

// The hall's side: an acceptor on a port the system picks, each connection's
// upgrade request read and handed to serveLiveSocket, as the front door does.
class Hall {
 public:
  Hall() : folder_(std::filesystem::temp_directory_path() / ("sq-live-socket-" + std::to_string(getpid()))) {
    std::filesystem::remove_all(folder_);
    std::filesystem::create_directories(folder_);
    storage_ = openStorage((folder_ / "hall.sqlite3").string());
    service_ = std::make_unique<HallService>(*storage_, ServiceConfig{});
    LiveConfig config;
    config.owner = "hall";
    config.dealStandard = [] { return DealtBoard{4242, ""}; };
    // The fast clock magnifies the machine's own delays (a thread scheduled
    // 20 ms late is 200 ms late to the run): the bound here is 200 ms of the wall's.
    config.rules.jitterSeconds = 2;
    live_ = std::make_unique<LiveHall>(*storage_, *service_, config);
    acceptor_.open(tcp::v4());
    acceptor_.bind({asio::ip::make_address("127.0.0.1"), 0});
    acceptor_.listen();
    accept();
    thread_ = std::thread([this] { io_.run(); });
  }
  ~Hall() {
    io_.stop();
    thread_.join();
    verifying_.join();
    std::filesystem::remove_all(folder_);
  }
  int port() const { return acceptor_.local_endpoint().port(); }
  LiveHall& live() { return *live_; }
  Storage& storage() { return *storage_; }

 private:
  void accept() {
    acceptor_.async_accept([this](beast::error_code ec, tcp::socket socket) {
      if (ec) return;
      auto stream = std::make_shared<beast::tcp_stream>(std::move(socket));
      auto buffer = std::make_shared<beast::flat_buffer>();
      auto request = std::make_shared<beast::http::request<beast::http::string_body>>();
      beast::http::async_read(*stream, *buffer, *request, [this, stream, buffer, request](beast::error_code e, std::size_t) {
        if (!e) {
          LiveSocketLimits limits;
          limits.clock = fastClock;
          limits.slowWork = [this](std::function<void()> work) { asio::post(verifying_, std::move(work)); };
          serveLiveSocket(std::move(*stream), std::move(*request), *live_, limits);
        }
      });
      accept();
    });
  }
  std::filesystem::path folder_;
  std::unique_ptr<Storage> storage_;
  std::unique_ptr<HallService> service_;
  std::unique_ptr<LiveHall> live_;
  asio::io_context io_;
  asio::thread_pool verifying_{2};  // the end of a run, off the I/O thread as the hall does it
  tcp::acceptor acceptor_{io_};
  std::thread thread_;
};

// The game's side.
class Client {
 public:
  Client(int port, const std::string& id) {
    tcp::resolver resolver(io_);
    asio::connect(ws_.next_layer(), resolver.resolve("127.0.0.1", std::to_string(port)));
    ws_.handshake("127.0.0.1", "/api/live/" + id + "/events");
  }
  json say(const std::string& text) {
    ws_.write(asio::buffer(text));
    return hear();
  }
  json hear() {
    beast::flat_buffer buffer;
    ws_.read(buffer);
    return json::parse(beast::buffers_to_string(buffer.data()));
  }
  bool closedByHall() {
    beast::flat_buffer buffer;
    beast::error_code ec;
    ws_.read(buffer, ec);
    EXPECT_EQ(ec, websocket::error::closed) << ec.message();
    return ec == websocket::error::closed;
  }
  void drop() { ws_.next_layer().close(); }

 private:
  asio::io_context io_;
  websocket::stream<tcp::socket> ws_{io_};
};

json dealt(Hall& hall) {
  const Reply r = hall.live().deal(R"({"name": "Ann"})", fastClock());
  EXPECT_EQ(r.status, 201);
  return json::parse(r.body);
}

// Plays lines [from, to) at their moments' pace from `start` (the wall's
// time of moment 0); `late(moment)`: seconds by which a line is held back.
json play(Client& c, const std::vector<std::string>& lines, std::size_t from, std::size_t to,
          std::chrono::steady_clock::time_point start, const std::function<double(double)>& late = [](double) { return 0.0; }) {
  json answer;
  for (std::size_t i = from; i < to; ++i) {
    const double moment = i == 1 ? 0 : momentOf(lines[i]);
    if (moment >= 0)
      std::this_thread::sleep_until(start + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                                std::chrono::duration<double>((moment + late(moment)) / SPEED)));
    answer = c.say(lines[i]);
    if (answer.contains("ended")) return answer;
    EXPECT_EQ(answer["ack"], i + 1) << answer.dump();
  }
  return answer;
}

TEST(LiveSocket, ARunPlayedLiveOverTheConnectionIsWitnessed) {
  Hall hall;
  const json run = dealt(hall);
  const std::vector<std::string> lines = runLines(0);
  Client c(hall.port(), run["id"]);
  const json hello = c.say(json{{"token", run["token"]}}.dump());
  EXPECT_EQ(hello["lines"], 0);
  const json end = play(c, lines, 0, lines.size(), std::chrono::steady_clock::now());
  EXPECT_EQ(end["witnessed"], true) << end.dump();
  EXPECT_EQ(end["result"]["rank"], 1);
  EXPECT_TRUE(c.closedByHall());
  EXPECT_EQ(hall.storage().board("standard:4242", "person", 10, true).size(), 1u);
}

TEST(LiveSocket, ADroppedConnectionResumesAndABurstEndsTheRun) {
  Hall hall;
  const json run = dealt(hall);
  const std::vector<std::string> lines = runLines(1);
  std::size_t cut = 0;
  while (momentOf(lines[cut]) < 10) ++cut;
  const auto start = std::chrono::steady_clock::now();
  {
    Client c(hall.port(), run["id"]);
    c.say(json{{"token", run["token"]}}.dump());
    play(c, lines, 0, cut, start);
    c.drop();
  }
  {
    Client wrong(hall.port(), run["id"]);
    EXPECT_EQ(wrong.say(R"({"token": "guess"})")["status"], 404);
    EXPECT_TRUE(wrong.closedByHall());
  }
  Client again(hall.port(), run["id"]);
  const json hello = again.say(json{{"token", run["token"]}}.dump());
  ASSERT_EQ(hello["lines"], cut) << hello.dump();
  // Keys from moment 20 to 30 held back and sent together at 30.
  const json end = play(again, lines, cut, lines.size(), start, [](double m) { return m > 20 && m < 30 ? 30 - m : 0; });
  EXPECT_EQ(end["ended"], true);
  EXPECT_EQ(end["witnessed"], false);
  EXPECT_EQ(end["rule"], "live-drift") << end.dump();
  EXPECT_TRUE(again.closedByHall());
}

TEST(LiveSocket, TargetsThatNameARun) {
  EXPECT_EQ(liveRunOfTarget("/api/live/0123456789abcdef0123456789abcdef/events"), "0123456789abcdef0123456789abcdef");
  for (const char* t : {"/api/live/0123456789abcdef0123456789abcdeF/events", "/api/live/0123/events",
                        "/api/live/0123456789abcdef0123456789abcdef/events?x", "/api/live/../events"})
    EXPECT_FALSE(liveRunOfTarget(t)) << t;
}

}  // namespace
}  // namespace sq::hall

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  if (argc != 2) {
    std::fprintf(stderr, "usage: hall_live_socket_tests RUNS_DIR\n");
    return 2;
  }
  sq::hall::runsDir = argv[1];
  return RUN_ALL_TESTS();
}
