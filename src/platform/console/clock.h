// The time of day, as the console's clock gives it.
#pragma once

namespace sq {

// Ticks of the PC's timer per second: the system clock advances in these steps.
inline constexpr double TICKS_PER_SECOND = 1193182.0 / 65536.0;  // about 18.2

// Seconds since local midnight, advancing in whole timer ticks as the
// console's clock does: the real-time clock's time of day read once, at the
// first call, and advanced from then on by the steady clock, so that a step
// of the system clock (a daylight saving change, the clock set back or
// forward) never reaches a game in progress. Past midnight it wraps to 0.
double systemTimeOfDay();

// The rule above on given readings: the time of day `startOfDay` (seconds
// since midnight) read when the steady clock read `startSteady`, as it
// stands when the steady clock reads `steadyNow`, in whole ticks.
double timeOfDayAdvanced(double startOfDay, double startSteady, double steadyNow);

// A clockSeconds reading: 3600h + 60m + s + c/100 from a time of day in
// seconds, c the whole hundredths, in single precision.
float clockReading(double secondsOfDay);

// Seconds from a steady clock, for timing waits; never jumps.
double monotonicSeconds();

}  // namespace sq
