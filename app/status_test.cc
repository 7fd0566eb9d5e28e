#include "app/status.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(Status, Line) {
  struct Case {
    const char* Name;
    const Locale* Catalogue;
    std::int64_t Count;
    std::string TaskName;
    std::string Want;
  };
  const std::string n35(35, 'a'), n36 = n35 + "b";
  const std::string zh12 = "一二三四五六七八九十甲乙";  // 36 bytes
  const Case cases[] = {
      {"before any pass", &enUS, 0, "", "\r[Live] Restarts: 0 | Monitoring: "},
      {"plain", &enUS, 12, "Web", "\r[Live] Restarts: 12 | Monitoring: Web"},
      {"35 bytes whole", &enUS, 1, n35, "\r[Live] Restarts: 1 | Monitoring: " + n35},
      {"36 bytes cut", &enUS, 1, n36,
       "\r[Live] Restarts: 1 | Monitoring: " + std::string(32, 'a') + "..."},
      {"large count", &enUS, INT64_MAX, "x",
       "\r[Live] Restarts: 9223372036854775807 | Monitoring: x"},
      {"format text in the name", &enUS, 3, "%d%s", "\r[Live] Restarts: 3 | Monitoring: %d%s"},
      {"chinese cut inside a character", &zhCN, 2, zh12,
       "\r[Live] 自动拉起次数: 2 | 当前巡检: " + zh12.substr(0, 32) + "..."},
  };
  for (const Case& c : cases)
    EXPECT_EQ(statusLine(*c.Catalogue, c.Count, c.TaskName), c.Want) << c.Name;
}

}  // namespace
