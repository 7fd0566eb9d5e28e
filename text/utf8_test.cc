#include "text/utf8.h"

#include <gtest/gtest.h>

namespace {

TEST(Utf8, Decode) {
  struct Case {
    std::string In;
    char32_t Code;
    std::size_t Length;
    bool Valid;
  };
  const Case cases[] = {
      {"A", 'A', 1, true},
      {"\xC2\xA0", 0xA0, 2, true},
      {"\xE3\x80\x80", 0x3000, 3, true},
      {"\xF0\x90\x90\x80", 0x10400, 4, true},
      {"\xF4\x8F\xBF\xBF", 0x10FFFF, 4, true},
      {"\x80", text::kReplacement, 1, false},          // lone continuation
      {"\xC0\x80", text::kReplacement, 1, false},      // overlong
      {"\xC1\xBF", text::kReplacement, 1, false},      // overlong
      {"\xE0\x9F\xBF", text::kReplacement, 1, false},  // overlong
      {"\xED\xA0\x80", text::kReplacement, 1, false},  // surrogate
      {"\xF0\x8F\xBF\xBF", text::kReplacement, 1, false},
      {"\xF4\x90\x80\x80", text::kReplacement, 1, false},  // above U+10FFFF
      {"\xF5\x80\x80\x80", text::kReplacement, 1, false},
      {"\xE3\x80", text::kReplacement, 1, false},  // cut short
      {"\xE3\x80"
       "A",
       text::kReplacement, 1, false},
  };
  for (const Case& c : cases) {
    text::Decoded d = text::decodeUtf8(c.In);
    EXPECT_EQ(d.Code, c.Code) << testing::PrintToString(c.In);
    EXPECT_EQ(d.Length, c.Length) << testing::PrintToString(c.In);
    EXPECT_EQ(d.Valid, c.Valid) << testing::PrintToString(c.In);
  }
}

TEST(Utf8, DecodeLast) {
  struct Case {
    std::string In;
    char32_t Code;
    std::size_t Length;
  };
  const Case cases[] = {
      {"xA", 'A', 1},
      {"x\xE3\x80\x80", 0x3000, 3},
      {"\xF0\x90\x90\x80", 0x10400, 4},
      {"x\x80", text::kReplacement, 1},
      {"\x80\x80\x80\x80\x80", text::kReplacement, 1},
      {"\xE3\x80", text::kReplacement, 1},
      {"\xE3\x80\x80\x80", text::kReplacement, 1},
  };
  for (const Case& c : cases) {
    text::Decoded d = text::decodeLastUtf8(c.In);
    EXPECT_EQ(d.Code, c.Code) << testing::PrintToString(c.In);
    EXPECT_EQ(d.Length, c.Length) << testing::PrintToString(c.In);
  }
}

TEST(Utf8, IncompleteTail) {
  struct Case {
    std::string In;
    std::size_t Tail;
  };
  const Case cases[] = {
      {"", 0},
      {"abc", 0},
      {"a\xE3", 1},
      {"a\xE3\x80", 2},
      {"\xF0\x9F\x98", 3},
      {"\xF0\x9F\x98\x80", 0},
      {"\xE3\x80\x80", 0},
      {"a\x80", 0},
      {"\xE0\x80", 0},  // can never be completed
      {"\xED\xA0", 0},  // would be a surrogate
      {"\xF4\x90", 0},
      {"\xC0", 0},
      {"\xF5", 0},
  };
  for (const Case& c : cases)
    EXPECT_EQ(text::incompleteTail(c.In), c.Tail) << testing::PrintToString(c.In);
}

TEST(Utf8, IsValid) {
  struct Case {
    std::string In;
    bool Valid;
  };
  const Case cases[] = {
      {"", true},
      {"C:\\Enc\\\xE7\xA8\x8B\xE5\xBA\x8F\\G.exe", true},
      {std::string("a\0b", 3), true},
      {"\xF0\x9F\x98\x80", true},
      {"\xEF\xBB\xBF", true},
      {"\xDC"
       "bung",
       false},                      // Windows-1252
      {"\xB3\xCC\xD0\xF2", false},  // GBK
      {"\xC3\x9C"
       "bung \xDC",
       false},                      // valid, then not
      {"a\xF0\x9F\x98", false},     // cut short at the end
      {"\xC0\xAF", false},          // overlong
      {"\xED\xA0\x80", false},      // surrogate
      {"\xF4\x90\x80\x80", false},  // above U+10FFFF
  };
  for (const Case& c : cases)
    EXPECT_EQ(text::isValidUtf8(c.In), c.Valid) << testing::PrintToString(c.In);
}

// U+FFFD, to keep the expectations readable.
#define R "\xEF\xBF\xBD"

// Output read from a pipe is checked piece by piece: wherever the pieces are
// cut, inside a character or between a lead and a byte that cannot follow
// it, they give the whole text's result.
TEST(Utf8, SanitizePiecesGiveTheWhole) {
  struct Case {
    std::string In;
    std::string Want;
  };
  const Case cases[] = {
      {"", ""},
      {"\"\xE8\xAE\xB0\xE4\xBA\x8B\xE6\x9C\xAC.exe\"", "\"记事本.exe\""},
      {"\xF0\x9F\x98\x80!", "\xF0\x9F\x98\x80!"},
      {"a\xE8\xAE", "a" R R},  // cut short at the very end
      {"\xE8\xAE"
       "b\xE8",
       R R "b" R},                          // a lead before a byte it cannot take
      {"\xE8\xE8\xAE\xB0", R "记"},         // a lead before another lead
      {"\xC0\xAF\xED\xA0\x80", R R R R R},  // overlong, surrogate
      {"\xF4\x90\x80\x80\x80", R R R R R},  // above U+10FFFF
      {"\xB3\xCC", R R},                    // GBK
  };
  for (const Case& c : cases) {
    const std::string name = testing::PrintToString(c.In);
    EXPECT_EQ(text::sanitizeUtf8(c.In), c.Want) << name;
    for (std::size_t cut = 0; cut <= c.In.size(); ++cut) {
      text::Utf8Stream stream;
      std::string out = text::sanitizeUtf8Piece(stream, c.In.substr(0, cut), false);
      out += text::sanitizeUtf8Piece(stream, c.In.substr(cut), true);
      EXPECT_EQ(out, c.Want) << name << " cut at " << cut;
    }
    text::Utf8Stream stream;
    std::string out;
    for (char b : c.In) out += text::sanitizeUtf8Piece(stream, std::string_view(&b, 1), false);
    out += text::sanitizeUtf8Piece(stream, "", true);
    EXPECT_EQ(out, c.Want) << name << " byte by byte";
  }
}

TEST(Utf8, AsciiToUtf8) {
  EXPECT_EQ(text::asciiToUtf8(""), "");
  EXPECT_EQ(text::asciiToUtf8(std::string("a\0\x7F", 3)), std::string("a\0\x7F", 3));
  EXPECT_EQ(text::asciiToUtf8("\x80x\xFF\xC3\x9C"), R "x" R R R);
}

#undef R

TEST(Utf8, Utf16RoundTrip) {
  const std::string s = "tasks.txt 记事本 \xF0\x9F\x98\x80";
  EXPECT_EQ(text::utf16ToUtf8(text::utf8ToUtf16(s)), s);
  EXPECT_EQ(text::utf8ToUtf16("a\xFF"), u"a\uFFFD");
  EXPECT_EQ(text::utf16ToUtf8(std::u16string(1, char16_t(0xD800)) + u"x"), "\xEF\xBF\xBDx");
}

}  // namespace
