// The time of day and sleeping on POSIX systems.
#include <errno.h>
#include <time.h>
#include <unistd.h>

#include "platform/clock.h"
#include "platform/wake_rules.h"

namespace platform {

TimeOfDay localTimeOfDay() {
  time_t now = ::time(nullptr);
  struct tm local;
  if (::localtime_r(&now, &local) == nullptr) ::gmtime_r(&now, &local);
  return TimeOfDay{local.tm_hour, local.tm_min, local.tm_sec};
}

void sleepFor(std::int64_t ns) {
  if (ns <= 0) return;
  // CLOCK_MONOTONIC, as nanosleep measures: a change of the wall clock
  // neither shortens nor stretches the sleep.
  struct timespec now;
  ::clock_gettime(CLOCK_MONOTONIC, &now);
  std::int64_t wake =
      wakeTime(static_cast<std::int64_t>(now.tv_sec) * 1'000'000'000 + now.tv_nsec, ns);
  struct timespec until;
  until.tv_sec = static_cast<time_t>(wake / 1'000'000'000);
  until.tv_nsec = static_cast<long>(wake % 1'000'000'000);
  while (::clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &until, nullptr) == EINTR) {
  }
}

void waitForever() {
  for (;;) ::pause();
}

}  // namespace platform
