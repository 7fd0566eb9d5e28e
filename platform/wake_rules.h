// When a sleep ends. A thousand workers that each sleep a second would wake
// at a thousand different moments, and on a virtual machine each moment
// costs more than the check it wakes for: a processor leaves its idle state
// for one thread and goes back. A sleep ends instead at the next mark of a
// grid shared by every thread, a small part of its length apart, so that
// workers due at nearly the same moment wake together and run one after
// another. No sleep is shorter than asked.
#ifndef SENTREL_PLATFORM_WAKE_RULES_H_
#define SENTREL_PLATFORM_WAKE_RULES_H_

#include <cstdint>

namespace platform {

// The grid's step for a sleep of `ns` (> 0) nanoseconds: a 64th of it, and
// never more than 10 ms.
constexpr std::int64_t kLongestWakeStep = 10'000'000;
constexpr std::int64_t wakeStep(std::int64_t ns) {
  std::int64_t step = ns / 64;
  return step < 1 ? 1 : step > kLongestWakeStep ? kLongestWakeStep : step;
}

// The moment, on a clock that only moves forward, at which a sleep of `ns`
// (> 0) nanoseconds begun at `now` (>= 0) ends: `now + ns` rounded up to its
// step; the clock's last moment for a sleep that would end beyond it.
constexpr std::int64_t wakeTime(std::int64_t now, std::int64_t ns) {
  constexpr std::int64_t kLast = INT64_MAX;
  std::int64_t step = wakeStep(ns);
  if (ns > kLast - now - step) return kLast;
  std::int64_t end = now + ns, over = end % step;
  return over == 0 ? end : end + (step - over);
}

}  // namespace platform

#endif  // SENTREL_PLATFORM_WAKE_RULES_H_
