#include "text/width.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(WidthTest, Columns) {
  struct Case {
    char32_t C;
    int Columns;
  };
  const Case cases[] = {
      {U'a', 1},    {U' ', 1},     {0x00E9, 1},  // é: ambiguous, one column
      {0x0301, 1},                               // a combining mark counts one, never less
      {0x200D, 1},                               // zero-width joiner
      {U'\t', 1},   {0x1F, 1},     {0xFFFD, 1},  // U+FFFD, shown for bad bytes
      {0x10FF, 1},  {0x1100, 2},   {0x115F, 2},   {0x1160, 1},  // Hangul choseong
      {0x3000, 2},                                              // ideographic space (F)
      {0x4E00, 2},  {0x8BB0, 2},   {0x9FFF, 2},                 // CJK, the last one unassigned
      {0xAC00, 2},  {0xD7A3, 2},   {0xD7A4, 1},                 // Hangul syllables
      {0xFF01, 2},  {0xFF60, 2},   {0xFF61, 1},                 // full-width forms, then half-width
      {0x1F600, 2}, {0x1F1E6, 1},                               // an emoji; a regional indicator
      {0x20000, 2}, {0x2FFFD, 2},  {0x2FFFE, 1},  {0x3FFFD, 2},
      {0x3FFFE, 1}, {0x10FFFF, 1}, {0x110000, 1},
  };
  for (const Case& c : cases)
    EXPECT_EQ(text::columnWidth(c.C), c.Columns) << std::hex << static_cast<unsigned>(c.C);
}

// The table against a count taken from the data: EastAsianWidth.txt 15.0.0
// (with the header's defaults for unlisted code points in the CJK blocks and
// planes 2 and 3) gives 182516 code points as W or F.
TEST(WidthTest, EveryCodePoint) {
  int wide = 0;
  for (char32_t c = 0; c <= 0x10FFFF; ++c) {
    int w = text::columnWidth(c);
    ASSERT_TRUE(w == 1 || w == 2) << std::hex << static_cast<unsigned>(c);
    wide += w == 2;
  }
  EXPECT_EQ(wide, 182516);
}

TEST(WidthTest, FitCutsBetweenCharacters) {
  const std::string zh = "数据库";  // three characters, two columns each
  struct Case {
    const char* Name;
    std::string Text;
    int Columns;
    std::size_t Bytes;
    int Used;
  };
  const Case cases[] = {
      {"empty", "", 10, 0, 0},
      {"fits", "abc", 3, 3, 3},
      {"room to spare", "abc", 80, 3, 3},
      {"cut", "abcdef", 4, 4, 4},
      {"no room", "abc", 0, 0, 0},
      {"less than no room", "abc", -1, 0, 0},
      {"wide, fits", zh, 6, 9, 6},
      {"wide, half a character left over", zh, 5, 6, 4},
      {"wide after ascii", "a" + zh, 4, 4, 3},
      {"wide, one column", zh, 1, 0, 0},
      {"combining mark counts a column", "e\xCC\x81x", 2, 3, 2},
      {"tab to the next stop", "ab\tc", 9, 4, 9},
      {"tab past the end", "ab\tc", 7, 2, 2},
      {"tab on a stop", "abcdefgh\tc", 16, 9, 16},
      {"bad bytes count one each",
       "a\xE8\xAE"
       "b",
       3, 3, 3},
      {"cut chinese name", "十\xE7\x94...", 4, 5, 4},
      {"four-byte character", "\xF0\x9F\x98\x80!", 2, 4, 2},
  };
  for (const Case& c : cases) {
    text::Fit fit = text::fitColumns(c.Text, c.Columns);
    EXPECT_EQ(fit.Bytes, c.Bytes) << c.Name;
    EXPECT_EQ(fit.Columns, c.Used) << c.Name;
  }
}

}  // namespace
