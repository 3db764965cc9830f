// What a live run costs the game's thread: each line of the replay handed to
// the hall module's connection (shimmerquestling_live_line) while the
// connection's thread sends them to a real hall and reads its answers. One
// line a millisecond for ten seconds, each a clock reading at its real
// moment, so that the hall keeps the run open and the connection busy.
// Usage: live_client_bench SUBMIT_MODULE HALL_URL
#include <dlfcn.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "submit/submit_module.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: live_client_bench SUBMIT_MODULE HALL_URL\n");
    return 2;
  }
  void* module = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
  if (module == nullptr) {
    std::fprintf(stderr, "%s\n", dlerror());
    return 1;
  }
  const auto begin = reinterpret_cast<ShimmerquestlingLiveBegin>(dlsym(module, SQ_SUBMIT_MODULE_LIVE_BEGIN));
  const auto send = reinterpret_cast<ShimmerquestlingLiveLine>(dlsym(module, SQ_SUBMIT_MODULE_LIVE_LINE));
  const auto finish = reinterpret_cast<ShimmerquestlingLiveFinish>(dlsym(module, SQ_SUBMIT_MODULE_LIVE_FINISH));
  const std::string url = argv[2], name = "Bench";
  std::string board, why;
  void* run = begin(&url, &name, false, &board, &why);
  if (run == nullptr) {
    std::fprintf(stderr, "no live run: %s\n", why.c_str());
    return 1;
  }
  using Clock = std::chrono::steady_clock;
  std::vector<double> micros;
  const Clock::time_point start = Clock::now();
  const auto timed = [&](const std::string& line) {
    const Clock::time_point before = Clock::now();
    send(run, &line);
    micros.push_back(std::chrono::duration<double, std::micro>(Clock::now() - before).count());
  };
  timed("shimmerquestling replay 2");
  timed("start 36000.000000");
  timed(board);
  for (int i = 1; i <= 10000; ++i) {
    std::this_thread::sleep_until(start + std::chrono::milliseconds(i));
    char line[64];
    std::snprintf(line, sizeof line, "clock %.6f %.2f 0000000000000000",
                  std::chrono::duration<double>(Clock::now() - start).count(), 36000.0 + i / 1000.0);
    timed(line);
  }
  std::string verdict;
  finish(run, false, &verdict);
  std::sort(micros.begin(), micros.end());
  std::printf("%zu lines handed over: median %.2f us, p99 %.2f us, p99.9 %.1f us, most %.1f us\n", micros.size(),
              micros[micros.size() / 2], micros[micros.size() * 99 / 100], micros[micros.size() * 999 / 1000],
              micros.back());
  return 0;
}
