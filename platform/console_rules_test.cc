#include "platform/console_rules.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(ConsoleRules, CodePagesThatDrawAmbiguousWide) {
  struct Case {
    unsigned CodePage;
    bool Wide;
  };
  const Case cases[] = {
      {932, true},    {936, true},   {949, true},  {950, true},  // Japanese, Chinese, Korean
      {54936, false},                                            // GB18030: narrow, as 65001
      {65001, false}, {437, false},  {850, false}, {866, false},
      {1252, false},  {1361, false},  // Korean Johab
      {0, false},                     // no console
  };
  for (const Case& c : cases)
    EXPECT_EQ(platform::codePageDrawsAmbiguousWide(c.CodePage), c.Wide) << c.CodePage;
}

TEST(ConsoleRules, LocalesThatDrawAmbiguousWide) {
  struct Case {
    const char* LcAll;  // nullptr: not set
    const char* LcCtype;
    const char* Lang;
    bool Wide;
  };
  const Case cases[] = {
      {nullptr, nullptr, "zh_CN.UTF-8", true},
      {nullptr, nullptr, "zh_TW.UTF-8", true},
      {nullptr, nullptr, "ja_JP.UTF-8", true},
      {nullptr, nullptr, "ja_JP.eucJP", true},
      {nullptr, nullptr, "ko_KR.UTF-8", true},
      {nullptr, nullptr, "zh", true},
      {nullptr, nullptr, "zh@modifier", true},
      {nullptr, nullptr, "ko.UTF-8", true},
      {nullptr, nullptr, "en_US.UTF-8", false},
      {nullptr, nullptr, "C.UTF-8", false},
      {nullptr, nullptr, "POSIX", false},
      {nullptr, nullptr, "kok_IN", false},  // Konkani, not Korean
      {nullptr, nullptr, "jam", false},
      {nullptr, nullptr, "ZH_CN.UTF-8", false},  // locale names are case-sensitive
      {nullptr, nullptr, "", false},
      {nullptr, nullptr, nullptr, false},
      // The first one set and not empty decides.
      {"C.UTF-8", "zh_CN.UTF-8", "zh_CN.UTF-8", false},
      {"zh_CN.UTF-8", "C", "C", true},
      {"", "ja_JP.UTF-8", "C", true},
      {nullptr, "C.UTF-8", "ko_KR.UTF-8", false},
      {nullptr, "", "ko_KR.UTF-8", true},
      {"", "", "", false},
  };
  for (const Case& c : cases) {
    const std::string label = std::string(c.LcAll ? c.LcAll : "(unset)") + " " +
                              (c.LcCtype ? c.LcCtype : "(unset)") + " " +
                              (c.Lang ? c.Lang : "(unset)");
    EXPECT_EQ(
        platform::localeDrawsAmbiguousWide(platform::characterLocale(c.LcAll, c.LcCtype, c.Lang)),
        c.Wide)
        << label;
  }
}

}  // namespace
