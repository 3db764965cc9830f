// Live runs at once, through the hall's front door: a load generator that
// plays real runs (made at a person's pace by hall_make_runs on today's
// board) against the hall program itself, started with its default limits,
// and the acknowledgements' latency, from a line sent to its answer read
// (the line that ends a run apart: its answer waits for the whole run to be
// verified and stored).
//
// Each run is dealt by POST /api/live ("board": "daily", so that the runs
// made beforehand are on the board dealt) and then played over its
// WebSocket, each line at its moment, as the page and the game do. The
// clients spread over many loopback source addresses (all of 127.0.0.0/8 is
// the loopback on Linux: each client socket is bound to its address before
// it connects), a few runs to an address, so that the front door's limits
// per address (64 connections, the deals' rate) hold as they do for players
// on the Internet. The clients start spread over STAGGER seconds, so that
// all of them play at once for most of a run's minute.
//
// Usage: live_bench HALL_PROGRAM RUNS_DIR RUNS [STAGGER_SECONDS] [CLIENT_THREADS] [RUNS_PER_ADDRESS]
#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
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
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <sstream>
#include <thread>

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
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

// The board line the runs were made on: a daily board's, "board daily DATE".
std::string boardLineOf(const std::vector<Line>& run) {
  for (const Line& l : run)
    if (l.text.rfind("board ", 0) == 0) return l.text;
  return "";
}

struct Tally {
  std::mutex mutex;
  std::vector<double> ackMs, endMs, dealMs;  // the lines' acknowledgements, the ends' answers, the deals
  int witnessed = 0, notWitnessed = 0, failed = 0;
  std::map<std::string, int> why;  // the failures, by what failed
  std::atomic<int> playing{0}, mostPlaying{0};
};

// Client address number `n` (0, 1, ...): 127.X.Y.Z with Z from 1 to 254,
// past 127.0.0.x, which other programs on the machine may use.
asio::ip::address_v4 sourceAddress(int n) {
  const unsigned hosts = static_cast<unsigned>(n / 254) + 256, z = 1 + static_cast<unsigned>(n % 254);
  return asio::ip::address_v4((127u << 24) | ((hosts & 0xFFFFu) << 8) | z);
}

class Player : public std::enable_shared_from_this<Player> {
 public:
  Player(asio::io_context& io, const std::vector<Line>& lines, int number, asio::ip::address_v4 from, Tally& tally)
      : deal_(io), ws_(io), timer_(io), lines_(lines), number_(number), from_(from), tally_(tally) {}

  void start(tcp::endpoint hall, Clock::time_point at) {
    hall_ = hall;
    timer_.expires_at(at);
    timer_.async_wait([self = shared_from_this()](beast::error_code) { self->dealRun(); });
  }

 private:
  bool bindTo(tcp::socket& socket) {
    beast::error_code ec;
    socket.open(tcp::v4(), ec);
    if (!ec) socket.bind({from_, 0}, ec);
    if (ec) fail("binding a client address: " + ec.message());
    return !ec;
  }

  // POST /api/live from the run's own address, as a page asks for a run.
  void dealRun() {
    if (!bindTo(deal_.socket())) return;
    dealAt_ = Clock::now();
    deal_.async_connect(hall_, [self = shared_from_this()](beast::error_code ec) {
      if (ec) return self->fail("the deal's connection: " + ec.message());
      self->request_ = {http::verb::post, "/api/live", 11};
      self->request_.set(http::field::host, "127.0.0.1");
      self->request_.set(http::field::content_type, "application/json");
      self->request_.body() = json{{"name", "Player " + std::to_string(self->number_)}, {"board", "daily"}}.dump();
      self->request_.prepare_payload();
      http::async_write(self->deal_, self->request_, [self](beast::error_code e, std::size_t) {
        if (e) return self->fail("the deal's request: " + e.message());
        http::async_read(self->deal_, self->in_, self->response_, [self](beast::error_code r, std::size_t) {
          self->dealt(r);
        });
      });
    });
  }

  void dealt(beast::error_code ec) {
    if (ec) return fail("the deal's answer: " + ec.message());
    beast::error_code ignored;
    deal_.socket().shutdown(tcp::socket::shutdown_both, ignored);
    deal_.close();
    in_.consume(in_.size());
    const json d = json::parse(response_.body(), nullptr, false);
    if (response_.result_int() != 201 || !d.is_object()) return fail("the deal: " + std::to_string(response_.result_int()));
    {
      std::lock_guard lock(tally_.mutex);
      tally_.dealMs.push_back(std::chrono::duration<double, std::milli>(Clock::now() - dealAt_).count());
    }
    if (d["board"].value("line", "") != boardLineOf(lines_)) return fail("the deal: another board than the runs'");
    token_ = d.value("token", "");
    const std::string events = d.value("events", "");
    if (!bindTo(ws_.next_layer())) return;
    ws_.next_layer().async_connect(hall_, [self = shared_from_this(), events](beast::error_code e) {
      if (e) return self->fail("the run's connection: " + e.message());
      self->ws_.async_handshake("127.0.0.1", events, [self](beast::error_code h) {
        if (h) return self->fail("the WebSocket's handshake: " + h.message());
        self->sendText(json{{"token", self->token_}}.dump());
      });
    });
  }

  void fail(const std::string& what) {
    std::lock_guard lock(tally_.mutex);
    ++tally_.failed;
    ++tally_.why[what];
  }

  void sendText(std::string text) {
    out_ = std::move(text);
    sentAt_ = Clock::now();
    ws_.async_write(asio::buffer(out_), [self = shared_from_this()](beast::error_code ec, std::size_t) {
      if (ec) return self->fail("a line sent: " + ec.message());
      self->ws_.async_read(self->in_, [self](beast::error_code e, std::size_t) { self->onAnswer(e); });
    });
  }

  void onAnswer(beast::error_code ec) {
    if (ec) return fail("an answer read: " + ec.message());
    const double ms = std::chrono::duration<double, std::milli>(Clock::now() - sentAt_).count();
    const json answer = json::parse(beast::buffers_to_string(in_.data()), nullptr, false);
    in_.consume(in_.size());
    if (next_ == 0) {  // the greeting: the run's moment 0 is now
      if (!answer.contains("run")) return fail("the greeting: " + answer.dump());
      start_ = Clock::now();
      const int now = ++tally_.playing;
      for (int most = tally_.mostPlaying; now > most && !tally_.mostPlaying.compare_exchange_weak(most, now);) {
      }
    } else {
      std::lock_guard lock(tally_.mutex);
      (answer.contains("ended") ? tally_.endMs : tally_.ackMs).push_back(ms);
    }
    if (answer.contains("ended")) {
      --tally_.playing;
      std::lock_guard lock(tally_.mutex);
      if (answer.value("witnessed", false)) {
        ++tally_.witnessed;
      } else {
        ++tally_.notWitnessed;
        ++tally_.why["not witnessed: " + answer.value("rule", "?")];
      }
      return;
    }
    if (next_ >= lines_.size()) return fail("the run's lines all sent, and no end");
    const Line& line = lines_[next_++];
    timer_.expires_at(start_ + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(line.moment)));
    timer_.async_wait([self = shared_from_this(), &line](beast::error_code) { self->sendText(line.text); });
  }

  beast::tcp_stream deal_;
  websocket::stream<tcp::socket> ws_;
  asio::steady_timer timer_;
  const std::vector<Line>& lines_;
  int number_;
  asio::ip::address_v4 from_;
  Tally& tally_;
  tcp::endpoint hall_;
  http::request<http::string_body> request_;
  http::response<http::string_body> response_;
  std::string token_, out_;
  beast::flat_buffer in_;
  std::size_t next_ = 0;
  Clock::time_point dealAt_, sentAt_, start_;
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

// A field of /proc/PID/status (VmHWM, VmRSS), in kB.
long statusKb(pid_t pid, const std::string& field) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(in, line);)
    if (line.rfind(field + ":", 0) == 0) return std::atol(line.c_str() + field.size() + 1);
  return -1;
}

// The process's CPU time so far (user and system), in seconds.
double cpuSeconds(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string all((std::istreambuf_iterator<char>(in)), {});
  std::istringstream rest(all.substr(all.rfind(')') + 2));  // past the command's name, which may hold spaces
  std::vector<std::string> f((std::istream_iterator<std::string>(rest)), {});
  if (f.size() < 13) return -1;
  return static_cast<double>(std::stol(f[11]) + std::stol(f[12])) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

// Starts the hall on a port the system picks, its data and log in `folder`;
// its pid, and its port once it says it serves (0: it did not).
pid_t startHall(const std::string& program, const std::filesystem::path& folder, int& port) {
  const std::string data = (folder / "data").string(), log = (folder / "hall.log").string(),
                    err = (folder / "hall.err").string();
  std::filesystem::create_directories(data);
  chmod(data.c_str(), 0700);
  const bool root = geteuid() == 0;
  if (root) {
    const passwd* nobody = getpwnam("nobody");
    if (nobody) chown(data.c_str(), nobody->pw_uid, nobody->pw_gid);
  }
  const pid_t pid = fork();
  if (pid == 0) {
    const int out = open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600), error = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    dup2(out, 1);
    dup2(error, 2);
    setenv("HOME", folder.c_str(), 1);
    std::vector<const char*> args = {program.c_str(), "--port", "0", "--data-dir", data.c_str()};
    if (root) args.insert(args.end(), {"--user", "nobody"});
    args.push_back(nullptr);
    execv(program.c_str(), const_cast<char* const*>(args.data()));
    _exit(127);
  }
  port = 0;
  for (int tries = 0; tries < 300 && port == 0; ++tries) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    std::ifstream in(err);
    std::string first;
    std::getline(in, first);
    const auto at = first.find("serving http://");
    if (at != std::string::npos) port = std::atoi(first.c_str() + first.find(':', at + 15) + 1);
    if (waitpid(pid, nullptr, WNOHANG) == pid) break;
  }
  return pid;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4) {
    std::cerr << "usage: live_bench HALL_PROGRAM RUNS_DIR RUNS [STAGGER_SECONDS] [CLIENT_THREADS] [RUNS_PER_ADDRESS]\n";
    return 2;
  }
  const std::string program = argv[1];
  const auto runs = loadRuns(argv[2]);
  const int count = std::atoi(argv[3]);
  const double stagger = argc > 4 ? std::atof(argv[4]) : 25;
  const int clientThreads = argc > 5 ? std::atoi(argv[5]) : 4;
  // A few runs to an address: within the deals' burst per address (6),
  // and far within its 64 connections.
  const int perAddress = std::max(1, argc > 6 ? std::atoi(argv[6]) : 4);
  if (runs.empty() || count <= 0 || boardLineOf(runs[0]).rfind("board daily ", 0) != 0) {
    std::cerr << "live_bench: no runs on a daily board in " << argv[2]
              << " (make them with hall_make_runs DIR 40 --daily $(date -u +%F))\n";
    return 2;
  }
  raiseDescriptors();

  const std::filesystem::path folder = std::filesystem::temp_directory_path() / ("sq-live-bench-" + std::to_string(getpid()));
  std::filesystem::create_directories(folder);
  chmod(folder.c_str(), 0711);  // the hall, as nobody, reaches its data folder inside
  int port = 0;
  const pid_t hall = startHall(program, folder, port);
  if (port == 0) {
    std::ifstream err(folder / "hall.err");
    std::cerr << "live_bench: the hall did not start:\n" << err.rdbuf();
    kill(hall, SIGKILL);
    waitpid(hall, nullptr, 0);
    std::filesystem::remove_all(folder);
    return 1;
  }
  const double cpuBefore = cpuSeconds(hall);
  const long rssBefore = statusKb(hall, "VmRSS");
  const tcp::endpoint endpoint(asio::ip::make_address("127.0.0.1"), static_cast<unsigned short>(port));

  asio::io_context io;
  Tally tally;
  const auto begin = Clock::now() + std::chrono::milliseconds(500);
  for (int i = 0; i < count; ++i) {
    const auto at = begin + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(stagger * i / count));
    std::make_shared<Player>(io, runs[i % runs.size()], i, sourceAddress(i / perAddress), tally)->start(endpoint, at);
  }
  // The hall's memory, looked at each second while the runs play.
  std::atomic<bool> done = false;
  std::atomic<long> mostRss = 0;
  std::thread watcher([&] {
    while (!done) {
      mostRss = std::max(mostRss.load(), statusKb(hall, "VmRSS"));
      std::this_thread::sleep_for(std::chrono::seconds(1));
    }
  });
  std::vector<std::thread> threads;
  for (int t = 0; t < clientThreads; ++t) threads.emplace_back([&io] { io.run(); });
  for (auto& t : threads) t.join();
  done = true;
  watcher.join();
  const double cpu = cpuSeconds(hall) - cpuBefore;
  const long hwm = statusKb(hall, "VmHWM");
  kill(hall, SIGTERM);
  int status = 0;
  waitpid(hall, &status, 0);

  std::printf("live runs %d from %d client addresses, %d a address (at once at most %d): witnessed %d, not witnessed %d, failed %d\n",
              count, (count + perAddress - 1) / perAddress, perAddress, tally.mostPlaying.load(), tally.witnessed,
              tally.notWitnessed, tally.failed);
  for (const auto& [what, n] : tally.why) std::printf("  %d: %s\n", n, what.c_str());
  std::printf("deals %zu: p50 %.2f ms, p99 %.2f ms, max %.2f ms\n", tally.dealMs.size(), percentile(tally.dealMs, 0.5),
              percentile(tally.dealMs, 0.99), percentile(tally.dealMs, 1.0));
  std::printf("acknowledgements %zu: p50 %.2f ms, p99 %.2f ms, p99.9 %.2f ms, max %.2f ms\n", tally.ackMs.size(),
              percentile(tally.ackMs, 0.5), percentile(tally.ackMs, 0.99), percentile(tally.ackMs, 0.999),
              percentile(tally.ackMs, 1.0));
  std::printf("ends (the run verified and stored, then answered) %zu: p50 %.2f ms, p99 %.2f ms, max %.2f ms\n",
              tally.endMs.size(), percentile(tally.endMs, 0.5), percentile(tally.endMs, 0.99), percentile(tally.endMs, 1.0));
  std::printf("the hall (its defaults): %.1f s of CPU, resident %ld MB at start, %ld MB at most while playing (VmHWM %ld MB)%s\n",
              cpu, rssBefore / 1024, mostRss.load() / 1024, hwm / 1024,
              WIFEXITED(status) && WEXITSTATUS(status) == 0 ? "" : "; it did not stop cleanly");
  std::fflush(stdout);
  std::filesystem::remove_all(folder);
  return tally.failed == 0 && tally.notWitnessed == 0 ? 0 : 1;
}
