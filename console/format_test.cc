#include "console/format.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(Format, Table) {
  struct Case {
    std::string Got;
    std::string Want;
  };
  const Case cases[] = {
      {formatMessage("[%s] %s: %s\n", {"12:00:00", "Crash detected", "Web"}),
       "[12:00:00] Crash detected: Web\n"},
      {formatMessage("%d|%d|%d", {0, std::int64_t{-42}, INT64_MIN}), "0|-42|-9223372036854775808"},
      {formatMessage("%d", {INT64_MAX}), "9223372036854775807"},
      // Operands are inserted as they are, never read as formats.
      {formatMessage("%s: %d", {"%d%s%n%%", 7}), "%d%s%n%%: 7"},
      {formatMessage("100%% %x %", {}), "100%% %x %"},
      {formatMessage("%s%s", {std::string("a\0b", 3), ""}), std::string("a\0b", 3)},
      {formatMessage("%s and %s", {"one"}), "one and %s"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.Got, c.Want);
}

TEST(Format, TimeOfDay) {
  EXPECT_EQ(formatTimeOfDay({0, 0, 0}), "00:00:00");
  EXPECT_EQ(formatTimeOfDay({9, 5, 7}), "09:05:07");
  EXPECT_EQ(formatTimeOfDay({23, 59, 59}), "23:59:59");
}

}  // namespace
