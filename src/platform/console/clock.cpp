#include "platform/console/clock.h"

#include <chrono>
#include <cmath>
#include <ctime>

namespace sq {

double systemTimeOfDay() {
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  tm local{};
  localtime_r(&now.tv_sec, &local);
  const double seconds = local.tm_hour * 3600.0 + local.tm_min * 60.0 + local.tm_sec + now.tv_nsec / 1e9;
  // Whole ticks since midnight, as the PC's timer counts them.
  return std::floor(seconds * TICKS_PER_SECOND) / TICKS_PER_SECOND;
}

float clockReading(double secondsOfDay) {
  // The small allowance keeps a time given in exact hundredths from falling
  // one hundredth short through the binary representation.
  const double hundredths = std::floor(secondsOfDay * 100.0 + 1e-6);
  return static_cast<float>(hundredths / 100.0);
}

double monotonicSeconds() {
  using namespace std::chrono;
  return duration<double>(steady_clock::now().time_since_epoch()).count();
}

}  // namespace sq
