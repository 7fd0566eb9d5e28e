#include "platform/wake_rules.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace {

constexpr std::int64_t kMs = 1'000'000, kSecond = 1000 * kMs;

TEST(WakeRules, SleepsEndOnTheSharedGridNeverEarly) {
  struct Case {
    std::int64_t Now, Ns, Wake;
  };
  const Case cases[] = {
      // A second's sleep ends at the next 10 ms mark: workers due within the
      // same 10 ms wake together.
      {0, kSecond, kSecond},
      {1, kSecond, kSecond + 10 * kMs},
      {3 * kMs, kSecond, kSecond + 10 * kMs},
      {7 * kMs + 1, kSecond, kSecond + 10 * kMs},
      {10 * kMs, kSecond, kSecond + 10 * kMs},
      {5 * kSecond + 123, 60 * kSecond, 65 * kSecond + 10 * kMs},
      // Short sleeps are late by at most a 64th of their length.
      {1, 640 * kMs, 640 * kMs + 10 * kMs},
      {1, 64 * kMs, 65 * kMs},
      {kMs + 1, 64 * kMs, 66 * kMs},
      {5, 64, 69},
      {5, 63, 68},
      {5, 1, 6},
      // A sleep that would end beyond the clock's range ends at its end.
      {kSecond, INT64_MAX, INT64_MAX},
      {INT64_MAX - kSecond, kSecond, INT64_MAX},
  };
  for (const Case& c : cases) {
    std::int64_t wake = platform::wakeTime(c.Now, c.Ns);
    EXPECT_EQ(wake, c.Wake) << c.Now << " + " << c.Ns;
    EXPECT_GE(wake, c.Now + std::min(c.Ns, INT64_MAX - c.Now)) << c.Now << " + " << c.Ns;
  }
}

}  // namespace
