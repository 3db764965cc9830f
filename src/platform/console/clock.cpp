#include "platform/console/clock.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <ctime>

namespace sq {

namespace {

// Seconds since local midnight from the real-time clock, unrounded.
double realTimeOfDay() {
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  tm local{};
  localtime_r(&now.tv_sec, &local);
  return local.tm_hour * 3600.0 + local.tm_min * 60.0 + local.tm_sec + now.tv_nsec / 1e9;
}

}  // namespace

double timeOfDayAdvanced(double startOfDay, double startSteady, double steadyNow) {
  const double seconds = std::fmod(startOfDay + std::max(steadyNow - startSteady, 0.0), 86400.0);
  // Whole ticks since midnight, as the PC's timer counts them.
  return std::floor(seconds * TICKS_PER_SECOND) / TICKS_PER_SECOND;
}

double systemTimeOfDay() {
  // Read together once; function statics, so the first reading is the start.
  static const double startSteady = monotonicSeconds();
  static const double startOfDay = realTimeOfDay();
  return timeOfDayAdvanced(startOfDay, startSteady, monotonicSeconds());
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
