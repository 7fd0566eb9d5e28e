#include "text/gbk.h"

#include <gtest/gtest.h>

#include <string>

#include "text/utf8.h"

namespace text {
namespace {

// A conversion's input and the output it must give.
struct Case {
  const char* Name;
  std::string In;
  std::string Want;
};

// U+FFFD as UTF-8, to keep the expectations readable.
#define R "\xEF\xBF\xBD"

TEST(GbkToUtf8, Cases) {
  const Case cases[] = {
      {"empty", "", ""},
      {"ascii with controls", std::string("a\0b\x7F\n", 5), std::string("a\0b\x7F\n", 5)},
      {"0x80 is the euro sign", "1\x80", "1€"},
      {"0xFF alone",
       "a\xFF"
       "b",
       "a" R "b"},
      {"lead as the last byte", "ab\x81", "ab" R},
      {"lead as the only byte", "\xFE", R},
      {"lead then a digit",
       "\xB0"
       "1",
       R "1"},
      {"lead then NUL", std::string("\xB0\0", 2), std::string(R "\0", 4)},
      {"lead then 0x3F", "\xB0?", R "?"},
      {"lead then 0x7F", "\xB0\x7F", R "\x7F"},
      {"lead then 0xFF", "\xB0\xFF", R R},
      {"lead then lead, then a lone lead", "\xB0\xB0\xA1", "鞍" R},
      {"lead then newline", "\xD6\xD0\n", "中\n"},
      {"four-byte sequence not recognised", "\x81\x30\x81\x30", R "0" R "0"},
      {"mapped pair", "\xB0\xA1", "啊"},
      {"ascii trail, mapped", "\x81@", "丂"},
      {"ascii trail at the low end", "\xFE\x40", "\xEF\xA8\x8C"},
      {"0xA3A0 is the ideographic space", "[\xA3\xA0]", "[\u3000]"},
      {"0xA1A1 is the ideographic space", "\xA1\xA1", "\u3000"},
      {"private use cell",
       "\xAA\xA1"
       "x",
       R "x"},
      {"private use cell, ascii trail",
       "\xA1\x41"
       "B",
       R "B"},
      {"last cell of the table", "\xFE\x9F", "\xE4\xB6\xAE"},
      {"first pair past the table", "\xFE\xA0", R},
      {"last pair past the table",
       "\xFE\xFE"
       "z",
       R "z"},
      {"past the table, ascii trail never", "\xFE\x7E", R},
      {"image name", "\xBC\xC7\xCA\xC2\xB1\xBE.exe", "记事本.exe"},
      {"tasklist, none running",
       "\xD0\xC5\xCF\xA2: \xC3\xBB\xD3\xD0\xD4\xCB\xD0\xD0\xB5\xC4\xC8\xCE\xCE\xF1\xC6\xA5"
       "\xC5\xE4\xD6\xB8\xB6\xA8\xB1\xEA\xD7\xBC\xA1\xA3\r\n",
       "信息: 没有运行的任务匹配指定标准。\r\n"},
      {"tasklist, one running",
       "\xBC\xC7\xCA\xC2\xB1\xBE.exe                   4242 Console     1     12,345 K\r\n",
       "记事本.exe                   4242 Console     1     12,345 K\r\n"},
  };
  for (const Case& c : cases) EXPECT_EQ(GbkToUtf8(c.In), c.Want) << c.Name;
}

TEST(GbkToUtf8, TableCells) {
  // The set: GB18030's two-byte part without its private use cells, plus
  // 0xA3A0. Everything mapped lies in the BMP outside ASCII and surrogates.
  int mapped = 0;
  for (std::size_t i = 0; i < kGbkCells; ++i) {
    char16_t c = kGbkTable[i];
    if (c == 0) continue;
    ++mapped;
    EXPECT_TRUE(c >= 0x80 && (c < 0xD800 || c > 0xDFFF) && (c < 0xE000 || c > 0xF8FF))
        << "cell " << i << " holds U+" << std::hex << static_cast<int>(c);
  }
  EXPECT_EQ(mapped, 21873);
}

TEST(GbkToUtf8, EveryPairGivesValidUtf8) {
  // Whatever a pair decodes to must be well-formed, and a following byte that
  // can never be a trail must come through.
  for (int a = 0; a < 256; ++a) {
    for (int b = 0; b < 256; ++b) {
      std::string in = {static_cast<char>(a), static_cast<char>(b), '\n'};
      std::string out = GbkToUtf8(in);
      ASSERT_EQ(text::sanitizeUtf8(out), out) << std::hex << a << " " << b;
      ASSERT_EQ(out.back(), '\n') << std::hex << a << " " << b;
    }
  }
}

#undef R

TEST(AppendGbk, Cases) {
  const Case cases[] = {
      {"empty", "", ""},
      {"ascii with controls and a quote", std::string("a\0\"\x7F\n", 5),
       std::string("a\0\"\x7F\n", 5)},
      {"image name", "记事本.exe", "\xBC\xC7\xCA\xC2\xB1\xBE.exe"},
      {"euro sign is 0x80, not its table cell", "1€", "1\x80"},
      {"first of two cells", "[\u3000]", "[\xA1\xA1]"},
      {"greek and cyrillic both cases", "ΣσЖж", "\xA6\xB2\xA6\xD2\xA7\xA8\xA7\xD8"},
      {"latin letter GBK lacks", "rlk_ÄÖ", "rlk_??"},
      {"pinyin letter GBK holds", "é", "\xA8\xA6"},
      {"outside the BMP", "a😀b", "a?b"},
      {"private use", "\uE000", "?"},
      {"invalid bytes, each one", "x\xFF\xC3y\xE4\xB8", "x??y??"},
      {"surrogate bytes", "\xED\xA0\x80", "???"},
  };
  for (const Case& c : cases) {
    std::string out = ">";
    appendGbk(out, c.In);
    EXPECT_EQ(out, ">" + c.Want) << c.Name;
  }
}

TEST(AppendGbk, EveryTableCharacterRoundTrips) {
  // Whatever the table holds comes back from GbkToUtf8 as it went in.
  std::string utf8, gbk;
  for (std::size_t i = 0; i < kGbkCells; ++i) {
    if (kGbkTable[i] == 0) continue;
    appendUtf8(utf8, kGbkTable[i]);
    utf8 += ' ';
  }
  appendGbk(gbk, utf8);
  EXPECT_TRUE(GbkToUtf8(gbk) == utf8);
  EXPECT_EQ(gbk.find('?'), std::string::npos);
}

}  // namespace

// Output read from a pipe is decoded piece by piece: wherever the pieces are
// cut, inside a pair or after a lone lead, they give the whole text's decoding.
TEST(GbkToUtf8Piece, AnyCutGivesTheWhole) {
  const std::string texts[] = {
      "\xBC\xC7\xCA\xC2\xB1\xBE.exe",
      "a\x81",
      "\x81\x30\x81\x81\x40",
      "\xFF\x80\xFE\x9F\xA3\xA0",
      "\x81\x7F\x81\xFF",
      "",
  };
  for (const std::string& text : texts) {
    const std::string whole = GbkToUtf8(text);
    for (std::size_t cut = 0; cut <= text.size(); ++cut) {
      GbkStream stream;
      std::string out = GbkToUtf8Piece(stream, text.substr(0, cut), false);
      out += GbkToUtf8Piece(stream, text.substr(cut), false);
      out += GbkToUtf8Piece(stream, "", true);
      EXPECT_EQ(out, whole) << "cut at " << cut;
    }
    GbkStream stream;
    std::string out;
    for (char c : text) out += GbkToUtf8Piece(stream, std::string_view(&c, 1), false);
    out += GbkToUtf8Piece(stream, "", true);
    EXPECT_EQ(out, whole) << "byte by byte";
  }
}

}  // namespace text
