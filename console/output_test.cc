#include "console/output.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Writes `input` cut at `cuts` through one pending buffer.
std::string writeInPieces(std::string_view input, std::initializer_list<std::size_t> cuts,
                          std::string* pending) {
  std::string out;
  std::size_t at = 0;
  for (std::size_t cut : cuts) {
    out += repairForConsole(*pending, input.substr(at, cut - at));
    at = cut;
  }
  out += repairForConsole(*pending, input.substr(at));
  return out;
}

TEST(ConsoleRepair, InvalidBytesShowAsReplacement) {
  const std::string r = "\xEF\xBF\xBD";
  struct Case {
    const char* Name;
    std::string In;
    std::string Want;
    std::string Pending;
  };
  const Case cases[] = {
      {"ascii", "abc", "abc", ""},
      {"chinese", "记事本", "记事本", ""},
      {"lone continuation",
       "a\x80"
       "b",
       "a" + r + "b", ""},
      {"each bad byte counts", "\xC0\xAF", r + r, ""},
      {"surrogate", "\xED\xA0\x80", r + r + r, ""},
      {"cut character held back", "ab\xE8\xAE", "ab", "\xE8\xAE"},
      {"four-byte lead held back", "\xF0\x9F\x98", "", "\xF0\x9F\x98"},
      {"bad lead not held", "a\xF5", "a" + r, ""},
      {"broken sequence then end", "\xE8\x41\xE8", r + "A", "\xE8"},
      // The status line cuts a Chinese name inside a character, then "...".
      {"cut name", "十\xE7\x94...", "十" + r + r + "...", ""},
  };
  for (const Case& c : cases) {
    std::string pending;
    EXPECT_EQ(repairForConsole(pending, c.In), c.Want) << c.Name;
    EXPECT_EQ(pending, c.Pending) << c.Name;
  }
}

TEST(ConsoleRepair, CharacterSplitBetweenWritesSurvives) {
  const std::string text = "[Live] 当前巡检: 记事本 \xF0\x9F\x98\x80!";
  std::string whole;
  std::string pending;
  whole = repairForConsole(pending, text);
  ASSERT_EQ(whole, text);
  for (std::size_t a = 0; a <= text.size(); ++a) {
    for (std::size_t b = a; b <= text.size(); ++b) {
      pending.clear();
      EXPECT_EQ(writeInPieces(text, {a, b}, &pending), text) << "cuts at " << a << ", " << b;
      EXPECT_EQ(pending, "");
    }
  }
}

TEST(ConsoleRepair, HeldBackBytesThatNeverCompleteBecomeReplacement) {
  std::string pending;
  EXPECT_EQ(repairForConsole(pending, "a\xE8"), "a");
  EXPECT_EQ(repairForConsole(pending, "b"),
            "\xEF\xBF\xBD"
            "b");
  EXPECT_EQ(pending, "");
}

}  // namespace
