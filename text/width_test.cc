#include "text/width.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

namespace {

// The columns of each character as a console counts them: plain; where it
// draws ambiguous characters wide (an East Asian console); where it gives
// each UTF-16 unit a cell (a Windows console). A console that does both
// counts two wherever either does.
TEST(WidthTest, Columns) {
  struct Case {
    char32_t C;
    int Plain, Ambiguous, Astral;
  };
  const Case cases[] = {
      {U'a', 1, 1, 1},     {U' ', 1, 1, 1},     {0x00A0, 1, 1, 1},  // no-break space: neutral
      {0x00C0, 1, 1, 1},                                            // À: neutral
      {0x00E9, 1, 2, 1},                                            // é: ambiguous
      {0x00B7, 1, 2, 1},   {0x2014, 1, 2, 1},   {0x2026, 1, 2, 1},  // · — …
      {0x201C, 1, 2, 1},   {0x201D, 1, 2, 1},                       // “ ”
      {0x0391, 1, 2, 1},   {0x0410, 1, 2, 1},   {0x2500, 1, 2, 1},  // Greek, Cyrillic, box drawing
      {0x0301, 1, 2, 1},  // a combining mark counts one, never less; two where ambiguous
      {0x200D, 1, 1, 1},  // zero-width joiner
      {U'\t', 1, 1, 1},    {0x1F, 1, 1, 1},     {0xFFFD, 1, 2, 1},  // U+FFFD, shown for bad bytes
      {0xE000, 1, 2, 1},   {0xFE00, 1, 2, 1},  // private use; a variation selector
      {0x10FF, 1, 1, 1},   {0x1100, 2, 2, 2},   {0x115F, 2, 2, 2},   {0x1160, 1, 1, 1},  // Hangul
      {0x3000, 2, 2, 2},                                            // ideographic space (F)
      {0x4E00, 2, 2, 2},   {0x8BB0, 2, 2, 2},   {0x9FFF, 2, 2, 2},  // CJK, the last one unassigned
      {0xAC00, 2, 2, 2},   {0xD7A3, 2, 2, 2},   {0xD7A4, 1, 1, 1},  // Hangul syllables
      {0xFF01, 2, 2, 2},   {0xFF60, 2, 2, 2},   {0xFF61, 1, 1, 1},  // full-width, then half-width
      {0xFFFF, 1, 1, 1},   {0x10000, 1, 1, 2},  // the two sides of the BMP's edge
      {0x1F600, 2, 2, 2},  {0x1F1E6, 1, 1, 2},  // an emoji; a regional indicator
      {0x20000, 2, 2, 2},  {0x2FFFD, 2, 2, 2},  {0x2FFFE, 1, 1, 2},  {0x3FFFD, 2, 2, 2},
      {0x3FFFE, 1, 1, 2},  {0xE0100, 1, 2, 2},  {0xF0000, 1, 2, 2},  // variation selector; private
      {0x10FFFD, 1, 2, 2}, {0x10FFFF, 1, 1, 2}, {0x110000, 1, 1, 1},
  };
  for (const Case& c : cases) {
    const unsigned code = static_cast<unsigned>(c.C);
    EXPECT_EQ(text::columnWidth(c.C), c.Plain) << std::hex << code;
    EXPECT_EQ(text::columnWidth(c.C, {true, false}), c.Ambiguous) << std::hex << code;
    EXPECT_EQ(text::columnWidth(c.C, {false, true}), c.Astral) << std::hex << code;
    EXPECT_EQ(text::columnWidth(c.C, {true, true}), std::max(c.Ambiguous, c.Astral))
        << std::hex << code;
  }
}

// The tables against counts taken from the data: EastAsianWidth.txt 15.0.0
// (with the header's defaults for unlisted code points in the CJK blocks and
// planes 2 and 3) gives 182516 code points as W or F and 138739 as A.
TEST(WidthTest, EveryCodePoint) {
  int wide = 0, ambiguous = 0;
  for (char32_t c = 0; c <= 0x10FFFF; ++c) {
    int w = text::columnWidth(c);
    ASSERT_TRUE(w == 1 || w == 2) << std::hex << static_cast<unsigned>(c);
    wide += w == 2;
    ambiguous += w == 1 && text::columnWidth(c, {true, false}) == 2;
  }
  EXPECT_EQ(wide, 182516);
  EXPECT_EQ(ambiguous, 138739);
}

TEST(WidthTest, FitCutsBetweenCharacters) {
  const std::string zh = "数据库";  // three characters, two columns each
  struct Case {
    const char* Name;
    std::string Text;
    int Columns;
    std::size_t Bytes;
    int Used;
    text::WidthRules Rules;
  };
  const text::WidthRules plain{}, eastAsian{true, false}, windows{false, true};
  const Case cases[] = {
      {"empty", "", 10, 0, 0, plain},
      {"fits", "abc", 3, 3, 3, plain},
      {"room to spare", "abc", 80, 3, 3, plain},
      {"cut", "abcdef", 4, 4, 4, plain},
      {"no room", "abc", 0, 0, 0, plain},
      {"less than no room", "abc", -1, 0, 0, plain},
      {"wide, fits", zh, 6, 9, 6, plain},
      {"wide, half a character left over", zh, 5, 6, 4, plain},
      {"wide after ascii", "a" + zh, 4, 4, 3, plain},
      {"wide, one column", zh, 1, 0, 0, plain},
      {"combining mark counts a column", "e\xCC\x81x", 2, 3, 2, plain},
      {"tab to the next stop", "ab\tc", 9, 4, 9, plain},
      {"tab past the end", "ab\tc", 7, 2, 2, plain},
      {"tab on a stop", "abcdefgh\tc", 16, 9, 16, plain},
      {"bad bytes count one each",
       "a\xE8\xAE"
       "b",
       3, 3, 3, plain},
      {"cut chinese name", "十\xE7\x94...", 4, 5, 4, plain},
      {"four-byte character", "\xF0\x9F\x98\x80!", 2, 4, 2, plain},
      {"ambiguous, narrow here", "a·b", 3, 4, 3, plain},
      {"ambiguous, wide on an east asian console", "a·b", 3, 3, 3, eastAsian},
      {"ambiguous, half a character left over", "“名”", 3, 3, 2, eastAsian},
      {"bad byte as a wide U+FFFD", "a\xFF", 2, 1, 1, eastAsian},
      {"outside the BMP, narrow here",
       "a\xF0\x9F\x87\xA8"
       "b",
       2, 5, 2, plain},
      {"outside the BMP, two units on windows",
       "a\xF0\x9F\x87\xA8"
       "b",
       2, 1, 1, windows},
  };
  for (const Case& c : cases) {
    text::Fit fit = text::fitColumns(c.Text, c.Columns, c.Rules);
    EXPECT_EQ(fit.Bytes, c.Bytes) << c.Name;
    EXPECT_EQ(fit.Columns, c.Used) << c.Name;
  }
}

}  // namespace
