// Live runs at once: a load generator that plays real runs (made at a
// person's pace by hall_make_runs on board 4242) at their own pace over
// WebSocket connections to the hall's live runs, and the acknowledgements'
// latency, from a line sent to its answer read.
//
// The hall's side is the hall's own code (LiveHall on SQLite, serveLiveSocket
// on a pool of I/O threads) behind a plain acceptor on a port the system
// picks; the load generator is a child process of its own, so that each side
// has its own descriptors and threads. Every run is dealt before the clients
// start; the clients start spread over STAGGER seconds, so that all of them
// are playing at once for most of a run's minute.
//
// Usage: live_bench RUNS_DIR RUNS [STAGGER_SECONDS] [HALL_THREADS] [CLIENT_THREADS] [VERIFY_THREADS]
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <utility>  // before Asio, whose awaitable.hpp needs std::exchange
#include <atomic>
#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <mutex>
#include <nlohmann/json.hpp>
#include <thread>

#include "hall/live_socket.h"

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;
using json = nlohmann::json;
using Clock = std::chrono::steady_clock;

namespace {

struct Line {
  std::string text;
  double moment;  // seconds from the run's start; the start line is 0; the rest go with the line before
};

std::vector<std::vector<Line>> loadRuns(const std::string& dir) {
  std::vector<std::vector<Line>> runs;
  for (int n = 0;; ++n) {
    std::ifstream in(dir + "/run-" + std::to_string(n) + ".sqr");
    if (!in) break;
    std::vector<Line> lines;
    double last = 0;
    for (std::string text; std::getline(in, text);) {
      for (const char* word : {"key ", "clock ", "break ", "quit "})
        if (text.rfind(word, 0) == 0) last = std::stod(text.substr(std::string(word).size()));
      lines.push_back({text, last});
    }
    runs.push_back(std::move(lines));
  }
  return runs;
}

struct Tally {
  std::mutex mutex;
  std::vector<double> ackMs;
  int witnessed = 0, notWitnessed = 0, failed = 0;
  std::atomic<int> playing{0}, mostPlaying{0};
};

class Player : public std::enable_shared_from_this<Player> {
 public:
  Player(asio::io_context& io, const std::vector<Line>& lines, std::string id, std::string token, Tally& tally)
      : ws_(io), timer_(io), lines_(lines), id_(std::move(id)), token_(std::move(token)), tally_(tally) {}

  void start(tcp::endpoint hall, Clock::time_point at) {
    timer_.expires_at(at);
    timer_.async_wait([self = shared_from_this(), hall](beast::error_code) {
      self->ws_.next_layer().async_connect(hall, [self](beast::error_code ec) {
        if (ec) return self->fail();
        self->ws_.async_handshake("127.0.0.1", "/api/live/" + self->id_ + "/events", [self](beast::error_code e) {
          if (e) return self->fail();
          self->sendText(json{{"token", self->token_}}.dump());
        });
      });
    });
  }

 private:
  void fail() {
    std::lock_guard lock(tally_.mutex);
    ++tally_.failed;
  }

  void sendText(std::string text) {
    out_ = std::move(text);
    sentAt_ = Clock::now();
    ws_.async_write(asio::buffer(out_), [self = shared_from_this()](beast::error_code ec, std::size_t) {
      if (ec) return self->fail();
      self->ws_.async_read(self->in_, [self](beast::error_code e, std::size_t) { self->onAnswer(e); });
    });
  }

  void onAnswer(beast::error_code ec) {
    if (ec) return fail();
    const double ms = std::chrono::duration<double, std::milli>(Clock::now() - sentAt_).count();
    const json answer = json::parse(beast::buffers_to_string(in_.data()), nullptr, false);
    in_.consume(in_.size());
    if (next_ == 0) {  // the greeting: the run's moment 0 is now
      start_ = Clock::now();
      const int now = ++tally_.playing;
      for (int most = tally_.mostPlaying; now > most && !tally_.mostPlaying.compare_exchange_weak(most, now);) {
      }
    } else {
      std::lock_guard lock(tally_.mutex);
      tally_.ackMs.push_back(ms);
    }
    if (answer.contains("ended")) {
      --tally_.playing;
      std::lock_guard lock(tally_.mutex);
      (answer.value("witnessed", false) ? tally_.witnessed : tally_.notWitnessed)++;
      return;
    }
    if (next_ >= lines_.size()) return fail();
    const Line& line = lines_[next_++];
    timer_.expires_at(start_ + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(line.moment)));
    timer_.async_wait([self = shared_from_this(), &line](beast::error_code) { self->sendText(line.text); });
  }

  websocket::stream<tcp::socket> ws_;
  asio::steady_timer timer_;
  const std::vector<Line>& lines_;
  std::string id_, token_;
  Tally& tally_;
  std::string out_;
  beast::flat_buffer in_;
  std::size_t next_ = 0;
  Clock::time_point sentAt_, start_;
};

void raiseDescriptors() {
  rlimit r{};
  getrlimit(RLIMIT_NOFILE, &r);
  r.rlim_cur = r.rlim_max;
  setrlimit(RLIMIT_NOFILE, &r);
}

double percentile(std::vector<double>& v, double p) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v[std::min(v.size() - 1, static_cast<std::size_t>(p * v.size()))];
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::cerr << "usage: live_bench RUNS_DIR RUNS [STAGGER_SECONDS] [HALL_THREADS] [CLIENT_THREADS] [VERIFY_THREADS]\n";
    return 2;
  }
  const auto runs = loadRuns(argv[1]);
  const int count = std::atoi(argv[2]);
  const double stagger = argc > 3 ? std::atof(argv[3]) : 20;
  const int hallThreads = argc > 4 ? std::atoi(argv[4]) : 4;
  const int clientThreads = argc > 5 ? std::atoi(argv[5]) : 4;
  const int verifyThreads = argc > 6 ? std::atoi(argv[6]) : 4;
  if (runs.empty() || count <= 0) {
    std::cerr << "live_bench: no runs in " << argv[1] << "\n";
    return 2;
  }
  raiseDescriptors();

  const std::filesystem::path folder = std::filesystem::temp_directory_path() / ("sq-live-bench-" + std::to_string(getpid()));
  std::filesystem::create_directories(folder);
  auto storage = sq::hall::openStorage((folder / "hall.sqlite3").string());
  sq::hall::HallService service(*storage, sq::hall::ServiceConfig{});
  sq::hall::LiveConfig config;
  config.owner = "bench";
  config.maxRuns = static_cast<std::size_t>(count) + 10;
  config.dealStandard = [] { return sq::hall::DealtBoard{4242, ""}; };
  sq::hall::LiveHall live(*storage, service, config);
  std::vector<std::pair<std::string, std::string>> dealt;
  for (int i = 0; i < count; ++i) {
    const json d = json::parse(live.deal(R"({"name": "Player )" + std::to_string(i) + R"("})", Clock::now()).body);
    dealt.emplace_back(d["id"], d["token"]);
  }
  asio::io_context hallIo;
  tcp::acceptor acceptor(hallIo, {asio::ip::make_address("127.0.0.1"), 0});
  acceptor.listen(4096);
  const tcp::endpoint endpoint = acceptor.local_endpoint();

  const pid_t child = fork();
  if (child == 0) {
    acceptor.close();
    asio::io_context io;
    Tally tally;
    const auto begin = Clock::now() + std::chrono::milliseconds(500);
    for (int i = 0; i < count; ++i) {
      const auto at = begin + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(stagger * i / count));
      std::make_shared<Player>(io, runs[i % runs.size()], dealt[i].first, dealt[i].second, tally)->start(endpoint, at);
    }
    std::vector<std::thread> threads;
    for (int t = 0; t < clientThreads; ++t) threads.emplace_back([&io] { io.run(); });
    for (auto& t : threads) t.join();
    std::vector<double> ms = tally.ackMs;
    std::printf("live runs %d (at once at most %d): witnessed %d, not witnessed %d, failed %d\n", count,
                tally.mostPlaying.load(), tally.witnessed, tally.notWitnessed, tally.failed);
    std::printf("acknowledgements %zu: p50 %.2f ms, p99 %.2f ms, p99.9 %.2f ms, max %.2f ms\n", ms.size(),
                percentile(ms, 0.5), percentile(ms, 0.99), percentile(ms, 0.999), percentile(ms, 1.0));
    std::fflush(stdout);
    _exit(tally.failed == 0 && tally.notWitnessed == 0 ? 0 : 1);
  }

  asio::thread_pool verifying(verifyThreads);
  std::function<void()> accept = [&] {
    acceptor.async_accept([&](beast::error_code ec, tcp::socket socket) {
      if (ec) return;
      auto stream = std::make_shared<beast::tcp_stream>(std::move(socket));
      auto buffer = std::make_shared<beast::flat_buffer>();
      auto request = std::make_shared<beast::http::request<beast::http::string_body>>();
      beast::http::async_read(*stream, *buffer, *request, [&, stream, buffer, request](beast::error_code e, std::size_t) {
        if (e) return;
        sq::hall::LiveSocketLimits limits;
        limits.slowWork = [&](std::function<void()> work) { asio::post(verifying, std::move(work)); };
        sq::hall::serveLiveSocket(std::move(*stream), std::move(*request), live, limits);
      });
      accept();
    });
  };
  accept();
  std::atomic<bool> done = false;
  std::vector<std::thread> threads;
  for (int t = 0; t < hallThreads; ++t) threads.emplace_back([&hallIo] { hallIo.run(); });
  std::thread sweeper([&] {
    while (!done) {
      std::this_thread::sleep_for(std::chrono::seconds(1));
      live.sweep(Clock::now());
    }
  });
  rusage before{};
  getrusage(RUSAGE_SELF, &before);
  int status = 0;
  waitpid(child, &status, 0);
  done = true;
  hallIo.stop();
  for (auto& t : threads) t.join();
  verifying.join();
  sweeper.join();
  rusage after{};
  getrusage(RUSAGE_SELF, &after);
  const double cpu = (after.ru_utime.tv_sec - before.ru_utime.tv_sec) + (after.ru_stime.tv_sec - before.ru_stime.tv_sec) +
                     (after.ru_utime.tv_usec - before.ru_utime.tv_usec + after.ru_stime.tv_usec - before.ru_stime.tv_usec) / 1e6;
  std::printf("the hall's side: %.1f s of CPU, %ld MB at most, %d I/O threads, %d verifying\n", cpu, after.ru_maxrss / 1024,
              hallThreads, verifyThreads);
  std::filesystem::remove_all(folder);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 1;
}
