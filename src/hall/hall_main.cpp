// shimmerquestling-hall: reads the configuration file and the command line,
// opens the port, leaves root behind, opens the storage (waiting for a
// database that is not up yet) and serves until SIGTERM, SIGINT or SIGHUP;
// or runs one command on the database (backup, restore, moderation) and ends.
#include <grp.h>
#include <httplib.h>
#include <pwd.h>
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <sys/stat.h>

#include <algorithm>
#include <utility>  // before Asio, whose awaitable.hpp needs std::exchange
#include <atomic>
#include <boost/asio/post.hpp>
#include <boost/asio/thread_pool.hpp>
#include <cerrno>
#include <charconv>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <sstream>
#include <mutex>
#include <thread>

#include "hall/hall_dates.h"
#include "hall/hall_names.h"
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

// The database the options name: --database, else hall.sqlite3 in the data
// folder (made when missing); empty with a message when there is none.
// `failed` is the exit status when there is none: 2 for no folder named, 1
// for one that cannot be made.
std::string chooseDatabase(const sq::hall::HallOptions& o, bool root, const std::string& home, int& failed) {
  if (!o.database.empty()) return o.database;
  // The player's data folder, by the game's own rule (where its best times
  // live); with --user it is that user's, not root's.
  std::string folder = o.dataDir, why;
  if (folder.empty()) folder = sq::defaultDataFolder(root ? nullptr : std::getenv("XDG_DATA_HOME"), home.c_str(), why);
  if (folder.empty()) {
    std::cerr << "shimmerquestling-hall: no data folder (" << why << "); give --data-dir\n";
    failed = 2;
    return "";
  }
  why = sq::makeFolder(folder);
  if (!why.empty()) {
    std::cerr << "shimmerquestling-hall: cannot make the data folder " << folder << ": " << why << "\n";
    failed = 1;
    return "";
  }
  return sq::pathIn(folder, "hall.sqlite3");
}

// A new database file made by root for the hall (a restore) is handed to
// the user who owns its folder, the service's. SQLite itself gives the
// journal files it makes as root the database file's owner.
bool giveToFolderOwner(const std::string& database, std::string& why) {
  const std::size_t slash = database.rfind('/');
  const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : database.substr(0, slash);
  struct stat st{};
  if (stat(folder.c_str(), &st) != 0) {
    why = "there is no folder " + folder;
    return false;
  }
  if (st.st_uid == 0) return true;
  for (const char* suffix : {"", "-wal", "-shm"}) {
    const std::string path = database + suffix;
    if (chown(path.c_str(), st.st_uid, st.st_gid) != 0 && !(errno == ENOENT && *suffix)) {
      why = "cannot hand " + path + " to the owner of " + folder + ": " + std::strerror(errno);
      return false;
    }
  }
  return true;
}

int runCommand(const sq::hall::HallOptions& o, const std::string& home) {
  namespace hall = sq::hall;
  const bool root = geteuid() == 0;
  int failed = 0;
  std::string database = chooseDatabase(o, root, home, failed);
  if (database.empty()) return failed;
  const hall::DatabaseName named = hall::classifyDatabase(database);
  if (!named.error.empty()) {
    std::cerr << "shimmerquestling-hall: " << named.error << "\n";
    return 2;
  }
  // moderation-log writes the reasons to a terminal: they hold no control characters.
  for (const char c : o.reason) {
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) {
      std::cerr << "shimmerquestling-hall: --reason takes one line of text, without control characters\n";
      return 2;
    }
  }
  const std::string& file = o.operand;
  if (o.command == "backup") {
    struct stat st{};
    if (stat(file.c_str(), &st) == 0) {
      std::cerr << "shimmerquestling-hall: " << file << " exists; a backup goes to a new file\n";
      return 2;
    }
  }
  const std::string now = hall::formatTime(std::chrono::system_clock::now());
  try {
    if (o.command == "restore") {
      hall::restoreBackup(file, database);
      std::string why;
      if (root && named.kind == hall::DatabaseName::sqlite && !giveToFolderOwner(database, why)) {
        std::cerr << "shimmerquestling-hall: " << why << "\n";
        return 1;
      }
      std::cout << "restored " << file << " into " << hall::describeDatabase(database) << "\n";
      return 0;
    }
    auto storage = hall::openStorage(database);
    if (o.command == "backup") {
      try {
        storage->backup(file);
      } catch (const hall::StorageError&) {
        unlink(file.c_str());  // no half-written copy is left to be taken for a backup
        throw;
      }
      std::cout << "backed up to " << file << "\n";
      return 0;
    }
    if (o.command == "moderation-log") {
      for (const hall::ModerationEntry& e : storage->moderationLog())
        std::cout << e.at << '\t' << e.action << '\t' << e.target << '\t' << e.reason << '\n';
      return 0;
    }
    bool changed = false;
    std::string what;
    if (o.command == "hide" || o.command == "unhide") {
      std::int64_t id = 0;
      const auto [end, ec] = std::from_chars(o.operand.data(), o.operand.data() + o.operand.size(), id);
      if (ec != std::errc{} || end != o.operand.data() + o.operand.size() || id <= 0) {
        std::cerr << "shimmerquestling-hall: " << o.command << " needs a run's id (a whole number), not '" << o.operand
                  << "'\n";
        return 2;
      }
      changed = o.command == "hide" ? storage->hideRun(id, o.reason, now) : storage->unhideRun(id, now);
      what = "run " + o.operand;
    } else {
      // Hidden as the boards hold it: the name's normalised form.
      const hall::NameCheck name = hall::checkName(o.operand);
      if (!name.rule.empty()) {
        std::cerr << "shimmerquestling-hall: '" << o.operand << "' is no name the hall takes: " << name.message << "\n";
        return 2;
      }
      changed = o.command == "hide-name" ? storage->hideName(name.name, o.reason, now)
                                         : storage->unhideName(name.name, now);
      what = "the name '" + name.name + "'";
    }
    const bool hiding = o.command.starts_with("hide");
    std::cout << what << (changed ? hiding ? " is hidden" : " is shown again"
                                  : hiding ? " was hidden already" : " was not hidden")
              << "\n";
    return 0;
  } catch (const hall::StorageError& e) {
    std::cerr << "shimmerquestling-hall: " << e.what() << "\n";
    return 1;
  }
}

// A configuration file's options, read before the command line's.
bool withConfig(std::vector<std::string>& args) {
  for (std::size_t i = 0; i + 1 < args.size(); ++i) {
    if (args[i] != "--config") continue;
    struct stat st{};
    std::ifstream in(args[i + 1]);
    std::ostringstream text;
    if (in) text << in.rdbuf();  // an empty file is a configuration of no options
    if (stat(args[i + 1].c_str(), &st) != 0 || !S_ISREG(st.st_mode) || !in || in.bad()) {
      std::cerr << "shimmerquestling-hall: cannot read the configuration file " << args[i + 1] << "\n";
      return false;
    }
    std::vector<std::string> all = sq::hall::configArguments(text.str());
    all.insert(all.end(), args.begin(), args.end());
    args = std::move(all);
    return true;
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
  bool hidden(std::int64_t id) override { return get().hidden(id); }
  bool nameHidden(const std::string& name) override { return get().nameHidden(name); }
  std::int64_t runCount() override { return get().runCount(); }
  bool hideRun(std::int64_t id, const std::string& reason, const std::string& at) override {
    return get().hideRun(id, reason, at);
  }
  bool unhideRun(std::int64_t id, const std::string& at) override { return get().unhideRun(id, at); }
  bool hideName(const std::string& name, const std::string& reason, const std::string& at) override {
    return get().hideName(name, reason, at);
  }
  bool unhideName(const std::string& name, const std::string& at) override { return get().unhideName(name, at); }
  std::vector<sq::hall::ModerationEntry> moderationLog() override { return get().moderationLog(); }
  std::int64_t boardsStamp() override { return get().boardsStamp(); }
  void backup(const std::string& file) override { get().backup(file); }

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
  // The database, its journal and its backups are the service's alone,
  // whoever started it and with whatever umask.
  umask(077);
  std::vector<std::string> args(argv + 1, argv + argc);
  if (!withConfig(args)) return 2;
  const auto parsed = sq::hall::parseHallOptions(args);
  if (!parsed.error.empty()) {
    std::cerr << "shimmerquestling-hall: " << parsed.error << " (try --help)\n";
    return 2;
  }
  const sq::hall::HallOptions& o = parsed.options;
  if (o.help || o.version) {
    std::cout << (o.help ? sq::hall::hallUsage() : "shimmerquestling-hall " SQ_VERSION "\n");
    return 0;
  }
  if (!o.database.empty()) {
    // Said before anything else is tried: the option names a file or a server, or nothing this program can use.
    const sq::hall::DatabaseName named = sq::hall::classifyDatabase(o.database);
    if (!named.error.empty()) {
      std::cerr << "shimmerquestling-hall: " << named.error << "\n";
      return 2;
    }
  }
  if (!o.command.empty()) return runCommand(o, env("HOME"));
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

  int failed = 0;
  const std::string database = chooseDatabase(o, root, home, failed);
  if (database.empty()) return failed;
  const bool postgres = sq::hall::classifyDatabase(database).kind == sq::hall::DatabaseName::postgresql;

  // A SQLite file that cannot be opened is a mistake to say at once; a
  // PostgreSQL server that cannot be reached may be on its way up: the hall
  // serves (health 503) and keeps trying, each wait longer, up to 10 s.
  StorageWhenReady storage(postgres ? "postgresql" : "sqlite");
  std::string firstError;
  try {
    storage.attach(sq::hall::openStorage(database));
  } catch (const sq::hall::SchemaTooNew& e) {
    std::cerr << "shimmerquestling-hall: " << e.what() << "\n";
    return 1;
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

  // The metrics have a listener of their own, so that whoever may reach the
  // hall's port (the public, through the proxy) does not see them.
  httplib::Server metricsServer;
  int metricsPort = -1;
  std::thread metricsThread;
  if (o.metricsPort >= 0) {
    metricsServer.Get("/metrics", [&](const httplib::Request&, httplib::Response& res) {
      res.set_content(service->metrics().text(storage), "text/plain; version=0.0.4; charset=utf-8");
    });
    metricsPort = o.metricsPort == 0 ? metricsServer.bind_to_any_port(o.metricsBind)
                                     : metricsServer.bind_to_port(o.metricsBind, o.metricsPort) ? o.metricsPort : -1;
    if (metricsPort <= 0) {
      std::cerr << "shimmerquestling-hall: cannot listen for metrics on " << o.metricsBind << ":" << o.metricsPort << "\n";
      return 1;
    }
    metricsThread = std::thread([&] { metricsServer.listen_after_bind(); });
  }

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
  std::cerr << "shimmerquestling-hall " SQ_VERSION ": serving http://" << o.bind << ":" << port << "/ with "
            << sq::hall::describeDatabase(database) << " (" << storage.kind() << "), " << door.ioThreads() << " threads";
  if (metricsPort > 0) std::cerr << "; metrics at http://" << o.metricsBind << ":" << metricsPort << "/metrics";
  std::cerr << "\n" << std::flush;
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
    metricsServer.stop();
  });
  door.run();
  stopper.join();
  sweeper.join();
  endingRuns.join();
  if (reconnect.joinable()) reconnect.join();
  if (metricsThread.joinable()) metricsThread.join();
  return 0;
}
