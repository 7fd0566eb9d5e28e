#include "tasks/duration.h"

#include <gtest/gtest.h>

namespace {

constexpr std::int64_t kSec = 1'000'000'000;
constexpr std::int64_t kMin = 60 * kSec;
constexpr std::int64_t kHour = 60 * kMin;
constexpr std::int64_t kMax = INT64_MAX;
constexpr std::int64_t kMinValue = INT64_MIN;

struct Case {
  const char* Text;
  std::optional<std::int64_t> Want;
};

TEST(Duration, Table) {
  const Case cases[] = {
      // Plain terms and every unit spelling.
      {"10s", 10 * kSec},
      {"1m30s", 90 * kSec},
      {"1.5h", 90 * kMin},
      {"2h45m", 2 * kHour + 45 * kMin},
      {"1h.5m", kHour + 30 * kSec},
      {"500ms", kSec / 2},
      {"1ns", 1},
      {"1us", 1000},
      {"1\xC2\xB5s", 1000},  // micro sign
      {"1\xCE\xBCs", 1000},  // Greek mu
      {"3m", 3 * kMin},
      {"1h1m1s1ms1us1ns", kHour + kMin + kSec + 1'001'001},
      {"1s1s", 2 * kSec},  // repeated units add up
      // Signs and zero.
      {"+5s", 5 * kSec},
      {"-5s", -5 * kSec},
      {"0", 0},
      {"+0", 0},
      {"-0", 0},
      {"0s", 0},
      {"-0s", 0},
      {"0.5ns", 0},
      {"0.0000000001s", 0},
      // Fractions.
      {"5.s", 5 * kSec},
      {".5s", kSec / 2},
      {"1.000000001s", kSec + 1},
      {"0.3333333333h", 1'199'999'999'880},
      {"1.0000000000000000000000000001s", kSec},  // digits past the limit are skipped
      {"0.99999999999999999999999999h", kHour},   // the skipped digits do not count
      // Invalid.
      {"", std::nullopt},
      {"+", std::nullopt},
      {"-", std::nullopt},
      {"10", std::nullopt},
      {"5", std::nullopt},
      {"00", std::nullopt},
      {"10 s", std::nullopt},
      {" 10s", std::nullopt},
      {"1h 30m", std::nullopt},
      {"10S", std::nullopt},
      {"1d", std::nullopt},
      {"1e3s", std::nullopt},
      {".s", std::nullopt},
      {"s", std::nullopt},
      {"1.2.3s", std::nullopt},
      {"--5s", std::nullopt},
      {"5s-", std::nullopt},
      {"1sec", std::nullopt},
      {"\xC2\xB5s", std::nullopt},
      {"1\xC2s", std::nullopt},  // half a micro sign
      // Limits around 2^63.
      {"2562047h", 2562047 * kHour},
      {"2562048h", std::nullopt},
      {"9223372036854775807ns", kMax},
      {"9223372036854775808ns", std::nullopt},
      {"-9223372036854775808ns", kMinValue},
      {"-9223372036854775809ns", std::nullopt},
      {"9223372036854775807ns1ns", std::nullopt},
      {"-9223372036854775807ns1ns", kMinValue},
      {"99999999999999999999ns", std::nullopt},
      {"9223372036s854775807ns", kMax},
      {"9223372036s854775808ns", std::nullopt},
      {"9223372037s", std::nullopt},
      {"153722867m", 153722867 * kMin},
      {"153722868m", std::nullopt},
      {"2562047.788015215h", 9'223'372'036'854'774'000},
      {"2562047.8h", std::nullopt},
      // Two terms of 2^63 each: the sum must not wrap to zero.
      {"-9223372036854775808ns9223372036854775808ns", std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(parseDuration(c.Text), c.Want) << "input: \"" << c.Text << "\"";
  }
}

}  // namespace
