// The system clock set while the game runs, as a daylight saving change or
// an administrator would set it: loaded into the game with LD_PRELOAD, this
// moves the real-time clock by the seconds written in the file that
// SQ_CLOCK_STEP names, from the moment the file holds them. The steady
// clock is left alone.
#include <dlfcn.h>
#include <time.h>

#include <cstdio>
#include <cstdlib>

extern "C" int clock_gettime(clockid_t id, timespec* ts) {
  using Real = int (*)(clockid_t, timespec*);
  static const Real real = reinterpret_cast<Real>(dlsym(RTLD_NEXT, "clock_gettime"));
  const int result = real(id, ts);
  if (result != 0 || (id != CLOCK_REALTIME && id != CLOCK_REALTIME_COARSE)) return result;
  const char* path = std::getenv("SQ_CLOCK_STEP");
  if (path == nullptr) return result;
  if (FILE* f = std::fopen(path, "r")) {
    long step = 0;
    if (std::fscanf(f, "%ld", &step) == 1) ts->tv_sec += step;
    std::fclose(f);
  }
  return result;
}
