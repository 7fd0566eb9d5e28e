#include "app/locale.h"

#include <gtest/gtest.h>

namespace {

TEST(Locale, CultureSelectsChinese) {
  struct Case {
    const char* Output;
    bool Chinese;
  };
  const Case cases[] = {
      {"\nLCID  Name   DisplayName\n2052  zh-CN  Chinese (Simplified, PRC)\n", true},
      {"zh-TW", true},
      {"ZH-CN", true},
      {"Zh-Hans", true},
      {"xx zh-", true},
      {"ZH-cn", true},
      {"zh", false},
      {"zh_CN", false},
      {"en-US", false},
      {"de-DE", false},
      {"", false},
      {"z\xFFh-", false},
      {"\xFFzh-\xFF", true},  // bad bytes elsewhere do not matter
  };
  for (const Case& c : cases) EXPECT_EQ(isChineseCulture(c.Output), c.Chinese) << c.Output;
}

}  // namespace
