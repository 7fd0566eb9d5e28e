// The time of day, and sleeping.
// platform.h says what every header of this folder promises.
#ifndef SENTREL_PLATFORM_CLOCK_H_
#define SENTREL_PLATFORM_CLOCK_H_

#include <cstdint>

namespace platform {

struct TimeOfDay {
  int Hour = 0;  // 0..23
  int Minute = 0;
  int Second = 0;
};
// The local wall-clock time. The zone is taken once, at the first call.
TimeOfDay localTimeOfDay();

// Sleeps for `ns` nanoseconds; zero or negative returns at once. On POSIX
// the sleep ends on a grid shared by all threads (wake_rules.h), late by a
// 64th of `ns` at most; on Windows, Sleep's own rounding to its tick.
void sleepFor(std::int64_t ns);

// Blocks the calling thread for ever.
[[noreturn]] void waitForever();

}  // namespace platform

#endif  // SENTREL_PLATFORM_CLOCK_H_
