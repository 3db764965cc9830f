// The time of day, as the console's clock gives it.
#pragma once

namespace sq {

// Ticks of the PC's timer per second: the system clock advances in these steps.
inline constexpr double TICKS_PER_SECOND = 1193182.0 / 65536.0;  // about 18.2

// Seconds since local midnight from the real-time clock, advancing in whole
// timer ticks as the console's clock does.
double systemTimeOfDay();

// A clockSeconds reading: 3600h + 60m + s + c/100 from a time of day in
// seconds, c the whole hundredths, in single precision.
float clockReading(double secondsOfDay);

// Seconds from a steady clock, for timing waits; never jumps.
double monotonicSeconds();

}  // namespace sq
