// The game under a clock at half speed, as a player who slows it would run
// it: loaded with LD_PRELOAD, this makes the steady clocks advance at half
// the real rate from the process's first reading on. The time of day is
// left alone (the game's own clock follows its steady one).
#include <dlfcn.h>
#include <time.h>

#include <atomic>

extern "C" int clock_gettime(clockid_t id, timespec* ts) {
  using Real = int (*)(clockid_t, timespec*);
  static const Real real = reinterpret_cast<Real>(dlsym(RTLD_NEXT, "clock_gettime"));
  const int result = real(id, ts);
  if (result != 0 || (id != CLOCK_MONOTONIC && id != CLOCK_MONOTONIC_RAW && id != CLOCK_MONOTONIC_COARSE &&
                      id != CLOCK_BOOTTIME))
    return result;
  // Each clock slowed from its own first reading, whichever thread made it.
  static std::atomic<long long> bases[16];
  const long long now = ts->tv_sec * 1000000000LL + ts->tv_nsec;
  long long base = 0;  // the first reading, or 0 until there is one
  if (bases[id & 15].compare_exchange_strong(base, now)) base = now;
  const long long slowed = base + (now - base) / 2;
  ts->tv_sec = slowed / 1000000000LL;
  ts->tv_nsec = slowed % 1000000000LL;
  return result;
}
