// shimmerquestling-hall: reads the command line, opens the port, leaves root
// behind, opens the storage and serves until SIGTERM, SIGINT or SIGHUP.
#include <grp.h>
#include <httplib.h>
#include <pwd.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <iostream>
#include <thread>

#include "hall/hall_options.h"
#include "hall/hall_service.h"
#include "hall/hall_storage.h"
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
  sigset_t stopping;
  sigemptyset(&stopping);
  for (int s : {SIGTERM, SIGINT, SIGHUP}) sigaddset(&stopping, s);
  pthread_sigmask(SIG_BLOCK, &stopping, nullptr);
  signal(SIGPIPE, SIG_IGN);

  httplib::Server server;
  // The library gives each connection a thread while it is open (a
  // keep-alive connection between its requests too), and verifying is the
  // one long step: several threads a core keep a few idle connections from
  // holding up the rest.
  const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
  const unsigned threads = o.threads > 0 ? static_cast<unsigned>(o.threads) : std::max(16u, 4 * cores);
  server.new_task_queue = [threads] { return new httplib::ThreadPool(threads); };
  sq::hall::configureSocket(server);
  int port = o.port;
  if (port == 0) {
    port = server.bind_to_any_port(o.bind);
    if (port <= 0) port = -1;
  } else if (!server.bind_to_port(o.bind, port)) {
    port = -1;
  }
  if (port < 0) {
    std::cerr << "shimmerquestling-hall: cannot listen on " << o.bind << ":" << o.port << "\n";
    return 1;
  }

  std::string home = env("HOME");
  if (root) {
    std::string why;
    if (!becomeUser(o.user, home, why)) {
      std::cerr << "shimmerquestling-hall: " << why << "\n";
      return 1;
    }
  }

  std::string database = o.database;
  if (database.empty()) {
    // The player's data folder, by the game's own rule (where its best times
    // live); with --user it is that user's, not root's.
    std::string folder = o.dataDir, why;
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

  std::unique_ptr<sq::hall::Storage> storage;
  try {
    storage = sq::hall::openStorage(database);
  } catch (const sq::hall::StorageError& e) {
    std::cerr << "shimmerquestling-hall: " << e.what() << "\n";
    return 1;
  }
  sq::hall::HallService service(*storage, o.service);
  try {
    service.mount(server);
  } catch (const sq::hall::StorageError& e) {
    std::cerr << "shimmerquestling-hall: " << e.what() << "\n";
    return 2;
  }

  std::atomic<bool> signalled = false;
  std::thread stopper([&] {
    int signal = 0;
    sigwait(&stopping, &signal);
    signalled = true;
    server.stop();
  });
  std::cerr << "shimmerquestling-hall: serving http://" << o.bind << ":" << port << "/ with "
            << sq::hall::describeDatabase(database) << " (" << storage->kind() << "), " << threads << " threads\n"
            << std::flush;
  const bool served = server.listen_after_bind();
  // The listening socket failed rather than a signal coming: the stopper is woken to end.
  if (!signalled) kill(getpid(), SIGTERM);
  stopper.join();
  return served ? 0 : 1;
}
