// shimmerquestling-hall: reads the command line, opens the port, leaves root
// behind, opens the storage (waiting for a database that is not up yet) and
// serves until SIGTERM, SIGINT or SIGHUP.
#include <grp.h>
#include <pwd.h>
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <utility>  // before Asio, whose awaitable.hpp needs std::exchange
#include <atomic>
#include <boost/asio/post.hpp>
#include <boost/asio/thread_pool.hpp>
#include <condition_variable>
#include <cstdlib>
#include <iostream>
#include <mutex>
#include <thread>

#include "hall/hall_options.h"
#include "hall/hall_service.h"
#include "hall/hall_storage.h"
#include "hall/live_hall.h"
#include "hall/live_socket.h"
#include "platform/files/data_folder.h"

namespace {

std::string env(const char* name) {
  const char* v = std::getenv(name);
  return v ? v : "";
}

// Becomes `user` for good (its groups too); false with a reason when it cannot.
bool becomeUser(const std::string& user, std::string& home, std::string& why) {
  const passwd* pw = getpwnam(user.c_str());
  if (!pw) {
    why = "there is no user " + user;
    return false;
  }
  if (pw->pw_uid == 0) {
    why = user + " is root";
    return false;
  }
  home = pw->pw_dir;
  if (initgroups(pw->pw_name, pw->pw_gid) != 0 || setgid(pw->pw_gid) != 0 || setuid(pw->pw_uid) != 0) {
    why = "cannot become " + user;
    return false;
  }
  if (setuid(0) == 0) {  // root must be gone for good
    why = "root could be taken back";
    return false;
  }
  return true;
}

// The storage until the database is reached: every call fails as a
// database that is down fails, so that health says 503 and submissions get
// 503 with Retry-After while the hall keeps trying.
class StorageWhenReady final : public sq::hall::Storage {
 public:
  explicit StorageWhenReady(std::string kind) : kind_(std::move(kind)) {}
  void attach(std::unique_ptr<sq::hall::Storage> s) {
    std::lock_guard lock(mutex_);
    real_ = std::move(s);
    ready_ = real_.get();
  }
  std::string kind() const override { return kind_; }
  sq::hall::Stored store(const sq::hall::RunRecord& run) override { return get().store(run); }
  std::optional<std::int64_t> replayId(const std::string& hash) override { return get().replayId(hash); }
  std::vector<sq::hall::BoardRow> board(const std::string& b, const std::string& pace, int limit, bool witnessedOnly) override {
    return get().board(b, pace, limit, witnessedOnly);
  }
  std::vector<sq::hall::BoardSummary> standardBoards(const std::string& pace, int limit) override {
    return get().standardBoards(pace, limit);
  }
  std::optional<std::string> replay(std::int64_t id) override { return get().replay(id); }
  void createLive(const sq::hall::LiveRecord& live) override { get().createLive(live); }
  std::optional<sq::hall::LiveRecord> live(const std::string& id) override { return get().live(id); }
  void updateLive(const std::string& id, const std::string& state, const std::string& rule, std::int64_t runId) override {
    get().updateLive(id, state, rule, runId);
  }
  int schemaVersion() override { return get().schemaVersion(); }

 private:
  sq::hall::Storage& get() {
    sq::hall::Storage* s = ready_.load();
    if (!s) throw sq::hall::StorageError("the database has not been reached yet");
    return *s;
  }
  std::string kind_;
  std::mutex mutex_;
  std::unique_ptr<sq::hall::Storage> real_;
  std::atomic<sq::hall::Storage*> ready_{nullptr};
};

// Each connection is a descriptor: as many as the system lets this process have.
void raiseDescriptorLimit() {
  rlimit l{};
  if (getrlimit(RLIMIT_NOFILE, &l) == 0 && l.rlim_cur < l.rlim_max) {
    l.rlim_cur = l.rlim_max;
    setrlimit(RLIMIT_NOFILE, &l);
  }
}

}  // namespace

int main(int argc, char** argv) {
  const auto parsed = sq::hall::parseHallOptions(std::vector<std::string>(argv + 1, argv + argc));
  if (!parsed.error.empty()) {
    std::cerr << "shimmerquestling-hall: " << parsed.error << " (try --help)\n";
    return 2;
  }
  const sq::hall::HallOptions& o = parsed.options;
  if (o.help || o.version) {
    std::cout << (o.help ? sq::hall::hallUsage() : "shimmerquestling-hall " SQ_VERSION "\n");
    return 0;
  }
  const bool root = geteuid() == 0;
  if (root && o.user.empty()) {
    std::cerr << "shimmerquestling-hall: will not run as root; start it as an unprivileged user, "
                 "or give --user NAME to become one once the port is open\n";
    return 2;
  }
  if (!root && !o.user.empty()) {
    std::cerr << "shimmerquestling-hall: --user needs the service started as root\n";
    return 2;
  }

  // The signals that end the service are taken by one thread of its own;
  // every other thread, the library's workers included, has them blocked.
  sigset_t stopping_signals;
  sigemptyset(&stopping_signals);
  for (int s : {SIGTERM, SIGINT, SIGHUP}) sigaddset(&stopping_signals, s);
  pthread_sigmask(SIG_BLOCK, &stopping_signals, nullptr);
  signal(SIGPIPE, SIG_IGN);

  raiseDescriptorLimit();
  sq::hall::HallService* service = nullptr;
  sq::hall::FrontDoor door(
      o.limits,
      [&](sq::hall::HttpRequest req, sq::hall::Respond respond) { service->handle(std::move(req), std::move(respond)); },
      [&](const sq::hall::HttpRequest& req, sq::hall::HttpResponse& answer) { return service->preflight(req, answer); },
      [&](const sq::hall::HttpRequest& req, const sq::hall::HttpResponse& res, double ms) { service->log(req, res, ms); });
  std::string why;
  if (!door.bind(o.bind, o.port, why)) {
    std::cerr << "shimmerquestling-hall: " << why << "\n";
    return 3;
  }
  const int port = door.port();

  std::string home = env("HOME");
  if (root) {
    if (!becomeUser(o.user, home, why)) {
      std::cerr << "shimmerquestling-hall: " << why << "\n";
      return 1;
    }
  }

  std::string database = o.database;
  if (database.empty()) {
    // The player's data folder, by the game's own rule (where its best times
    // live); with --user it is that user's, not root's.
    std::string folder = o.dataDir;
    if (folder.empty()) folder = sq::defaultDataFolder(root ? nullptr : std::getenv("XDG_DATA_HOME"), home.c_str(), why);
    if (folder.empty()) {
      std::cerr << "shimmerquestling-hall: no data folder (" << why << "); give --data-dir\n";
      return 2;
    }
    why = sq::makeFolder(folder);
    if (!why.empty()) {
      std::cerr << "shimmerquestling-hall: cannot make the data folder " << folder << ": " << why << "\n";
      return 1;
    }
    database = sq::pathIn(folder, "hall.sqlite3");
  }
  const bool postgres = database.starts_with("postgresql://") || database.starts_with("postgres://");

  // A SQLite file that cannot be opened is a mistake to say at once; a
  // PostgreSQL server that cannot be reached may be on its way up: the hall
  // serves (health 503) and keeps trying, each wait longer, up to 10 s.
  StorageWhenReady storage(postgres ? "postgresql" : "sqlite");
  std::string firstError;
  try {
    storage.attach(sq::hall::openStorage(database));
  } catch (const sq::hall::StorageError& e) {
    if (!postgres) {
      std::cerr << "shimmerquestling-hall: " << e.what() << "\n";
      return 1;
    }
    firstError = e.what();
  }
  std::unique_ptr<sq::hall::HallService> made;
  try {
    made = std::make_unique<sq::hall::HallService>(storage, o.service);
  } catch (const sq::hall::StorageError& e) {
    std::cerr << "shimmerquestling-hall: " << e.what() << "\n";
    return 2;
  }
  service = made.get();

  // Live runs: dealt by POST /api/live, played over a WebSocket the front
  // door hands over. The line that ends a run (a whole verification, a
  // store) is handled on a pool of its own, never on the I/O threads. The
  // process's name among the halls on one database is its host and port.
  char host[256] = {};
  gethostname(host, sizeof host - 1);
  sq::hall::LiveConfig liveConfig;
  liveConfig.owner = std::string(host) + ":" + std::to_string(port);
  sq::hall::LiveHall live(storage, *service, liveConfig);
  service->setLiveDeal([&live](const std::string& body) { return live.deal(body, std::chrono::steady_clock::now()); });
  boost::asio::thread_pool endingRuns(std::max(2u, std::thread::hardware_concurrency() / 2));
  door.setUpgrade({[](const std::string& target) { return sq::hall::liveRunOfTarget(target).has_value(); },
                   [&live, &endingRuns](boost::beast::tcp_stream stream,
                                        boost::beast::http::request<boost::beast::http::string_body> request,
                                        std::shared_ptr<void> keep) {
                     sq::hall::LiveSocketLimits limits;
                     limits.slowWork = [&endingRuns](std::function<void()> work) {
                       boost::asio::post(endingRuns, std::move(work));
                     };
                     sq::hall::serveLiveSocket(std::move(stream), std::move(request), live, limits, std::move(keep));
                   }});

  std::atomic<bool> stopping = false;
  std::mutex waitMutex;
  std::condition_variable waitStop;
  std::thread reconnect;
  std::cerr << "shimmerquestling-hall: serving http://" << o.bind << ":" << port << "/ with "
            << sq::hall::describeDatabase(database) << " (" << storage.kind() << "), " << door.ioThreads()
            << " threads\n"
            << std::flush;
  if (!firstError.empty()) {
    std::cerr << "shimmerquestling-hall: " << firstError << "; trying again until it answers\n" << std::flush;
    reconnect = std::thread([&] {
      auto wait = std::chrono::milliseconds(250);
      for (;;) {
        {
          std::unique_lock lock(waitMutex);
          if (waitStop.wait_for(lock, wait, [&] { return stopping.load(); })) return;
        }
        try {
          storage.attach(sq::hall::openStorage(database));
          std::cerr << "shimmerquestling-hall: reached " << sq::hall::describeDatabase(database) << "\n" << std::flush;
          return;
        } catch (const sq::hall::StorageError& e) {
          wait = std::min(wait * 2, std::chrono::milliseconds(10000));
          std::cerr << "shimmerquestling-hall: " << e.what() << "; next try in " << wait.count() << " ms\n"
                    << std::flush;
        }
      }
    });
  }

  // Live runs past their deadlines end, and ended ones are forgotten, each second.
  std::thread sweeper([&] {
    for (;;) {
      {
        std::unique_lock lock(waitMutex);
        if (waitStop.wait_for(lock, std::chrono::seconds(1), [&] { return stopping.load(); })) return;
      }
      live.sweep(std::chrono::steady_clock::now());
    }
  });
  std::thread stopper([&] {
    int signal = 0;
    sigwait(&stopping_signals, &signal);
    {
      std::lock_guard lock(waitMutex);
      stopping = true;
    }
    waitStop.notify_all();
    door.stop();
  });
  door.run();
  stopper.join();
  sweeper.join();
  endingRuns.join();
  if (reconnect.joinable()) reconnect.join();
  return 0;
}
