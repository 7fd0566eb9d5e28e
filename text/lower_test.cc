#include "text/lower.h"

#include <gtest/gtest.h>

#include <cstdio>

#include "text/utf8.h"

namespace {

// Characters as the lower-caser counts them: each invalid byte is one.
std::size_t countChars(std::string_view s) {
  std::size_t n = 0;
  while (!s.empty()) {
    s.remove_prefix(text::decodeUtf8(s).Length);
    ++n;
  }
  return n;
}

TEST(LowerTest, Cases) {
  struct Case {
    const char* Name;
    std::string In;
    std::string Want;
  };
  const Case cases[] = {
      {"empty", "", ""},
      {"ascii", "Notepad.EXE 4242 Console", "notepad.exe 4242 console"},
      {"ascii neighbours of A-Z", "@[`{AZaz", "@[`{azaz"},
      {"latin-1", "ÀÉÎÕÜÞ", "àéîõüþ"},
      {"latin-1 without simple uppercase pair", "ß ÿ × ÷", "ß ÿ × ÷"},
      {"y with diaeresis", "\u0178", "ÿ"},
      {"latin extended-a alternating", "ĀĂĄĲ", "āăąĳ"},
      {"dotted capital I has simple mapping i", "\u0130", "i"},
      {"dotless i unchanged", "ı", "ı"},
      {"2 bytes to 3", "\u023A", "\u2C65"},
      {"3 bytes to 2", "\uA7AD", "\u026C"},
      {"greek", "ΣΟΦΙΑ", "σοφια"},
      {"final sigma not special", "ΌΣ ς", "όσ ς"},
      {"cyrillic", "ПРИВЕТ ЁЀ", "привет ёѐ"},
      {"armenian", "ԱԲԳ", "աբգ"},
      {"georgian mtavruli", "\u1C90\u1CBF", "\u10D0\u10FF"},
      {"georgian asomtavruli", "\u10A0", "\u2D00"},
      {"kelvin, ohm and angstrom signs", "\u212A\u2126\u212B", "kωå"},
      {"glagolitic caudate chri (14.0)", "\u2C2F", "\u2C5F"},
      {"latin additions of 14.0", "\uA7C0\uA7D0\uA7D6\uA7D8", "\uA7C1\uA7D1\uA7D7\uA7D9"},
      {"vithkuqi (14.0)", "\U00010570\U00010595", "\U00010597\U000105BC"},
      {"deseret", "\U00010400\U00010427", "\U00010428\U0001044F"},
      {"adlam, last mapped code point", "\U0001E900\U0001E921\U0001E922",
       "\U0001E922\U0001E943\U0001E922"},
      {"no case", "记事本.EXE 😀", "记事本.exe 😀"},
      {"lone continuation", "A\x80z", "a\uFFFDz"},
      {"truncated 2-byte", "\xC3", "\uFFFD"},
      {"truncated 3-byte then ascii", "\xE4\xB8Q", "\uFFFD\uFFFDq"},
      {"truncated 4-byte at end", "X\xF0\x9F\x98", "x\uFFFD\uFFFD\uFFFD"},
      {"overlong", "\xC0\xAF\xE0\x80\xAF", "\uFFFD\uFFFD\uFFFD\uFFFD\uFFFD"},
      {"surrogate", "\xED\xA0\x80", "\uFFFD\uFFFD\uFFFD"},
      {"above U+10FFFF", "\xF4\x90\x80\x80", "\uFFFD\uFFFD\uFFFD\uFFFD"},
      {"never a lead", "\xF5\xFE\xFF", "\uFFFD\uFFFD\uFFFD"},
      {"invalid between letters", "\xC3\x80\xC3\xC3\x80", "à\uFFFDà"},
  };
  for (const Case& c : cases) {
    std::string got = text::toLowerUnicode(c.In);
    EXPECT_EQ(got, c.Want) << c.Name;
    EXPECT_EQ(text::sanitizeUtf8(got), got) << c.Name << ": output is not valid UTF-8";
    EXPECT_EQ(countChars(got), countChars(c.In)) << c.Name << ": character count changed";
  }
}

// Both comparisons over one table: Unicode, and ASCII letters alone.
TEST(LowerTest, EqualsIgnoringCase) {
  struct Case {
    const char* Name;
    std::string A, B;
    bool Want, WantAscii;
  };
  const Case cases[] = {
      {"empty", "", "", true, true},
      {"empty and not", "", "a", false, false},
      {"ascii letters", "Worker.PY", "wORKER.py", true, true},
      {"ascii neighbours of A-Z", "@[", "`{", false, false},
      {"prefix", "worker", "worker.py", false, false},
      {"latin-1", "rlk_ÄÖ", "RLK_äö", true, false},
      {"greek and cyrillic", "ΣΟΦΙΑ-Жук", "σοφια-жУК", true, false},
      {"different letters", "rlk_äö", "rlk_äo", false, false},
      {"kelvin sign is k", "\u212Aey", "key", true, false},
      {"dotted capital I is i", "\u0130d", "id", true, false},
      {"final sigma is its own letter", "ς", "σ", false, false},
      {"same invalid byte", "a\xFF!", "A\xFF!", true, true},
      {"different invalid bytes", "a\xFF", "a\xFE", false, false},
      {"invalid byte is not U+FFFD", "a\xFF", "a\uFFFD", false, false},
      {"truncated character", "\xC3", "\xC3\x84", false, false},
      {"quote", "rlk_q\"uote", "RLK_Q\"UOTE", true, true},
      {"same letters beyond ascii", "/ä", "/ä", true, true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(text::equalsIgnoringCase(c.A, c.B), c.Want) << c.Name;
    EXPECT_EQ(text::equalsIgnoringCase(c.B, c.A), c.Want) << c.Name << ", swapped";
    EXPECT_EQ(text::equalsIgnoringAsciiCase(c.A, c.B), c.WantAscii) << c.Name << ", ascii";
    EXPECT_EQ(text::equalsIgnoringAsciiCase(c.B, c.A), c.WantAscii) << c.Name << ", ascii, swapped";
  }
}

bool isScalar(char32_t c) { return c <= 0x10FFFF && (c < 0xD800 || c > 0xDFFF); }

std::string codePoint(char32_t c) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "U+%04X", static_cast<unsigned>(c));
  return buf;
}

// Both simple case mappings, over every code point and beyond.
TEST(CaseTest, EveryCodePoint) {
  struct Mapping {
    const char* Name;
    char32_t (*Map)(char32_t);
    char32_t AsciiFirst, AsciiLast;  // the ASCII letters it maps
    int AsciiShift;                  // and what it adds to them
    int Count;                       // lines of UnicodeData.txt 15.0.0 with this mapping
  };
  const Mapping mappings[] = {
      {"lowercase", text::toLowerChar, 'A', 'Z', 32, 1433},
      {"uppercase", text::toUpperChar, 'a', 'z', -32, 1450},
  };
  for (const Mapping& m : mappings) {
    SCOPED_TRACE(m.Name);
    int mapped = 0;
    for (char32_t c = 0; c <= 0x10FFFF; ++c) {
      char32_t to = m.Map(c);
      if (to == c) continue;
      ++mapped;
      ASSERT_TRUE(isScalar(c)) << codePoint(c);
      ASSERT_TRUE(isScalar(to)) << codePoint(c) << " maps to " << codePoint(to);
      // A letter already in the target case has no mapping of its own.
      ASSERT_EQ(m.Map(to), to) << codePoint(c);
      if (c < 0x80) {
        ASSERT_TRUE(c >= m.AsciiFirst && c <= m.AsciiLast &&
                    to == static_cast<char32_t>(static_cast<int>(c) + m.AsciiShift))
            << codePoint(c);
      }
    }
    EXPECT_EQ(mapped, m.Count);
    EXPECT_EQ(m.Map(0x110000), char32_t{0x110000});
    EXPECT_EQ(m.Map(0xFFFFFFFF), char32_t{0xFFFFFFFF});
  }
}

TEST(UpperTest, Cases) {
  struct Case {
    const char* Name;
    char32_t In, Want;
  };
  const Case cases[] = {
      {"ascii", U'q', U'Q'},
      {"ascii capital", U'Q', U'Q'},
      {"ascii neighbour", U'{', U'{'},
      {"i", U'i', U'I'},
      {"dotted capital I is its own capital", 0x130, 0x130},
      {"dotless i", 0x131, U'I'},
      {"long s", 0x17F, U'S'},
      {"kelvin sign is its own capital", 0x212A, 0x212A},
      {"sharp s has no simple capital", U'ß', U'ß'},
      {"y with diaeresis", U'ÿ', 0x178},
      {"titlecase digraph", 0x1C5, 0x1C4},
      {"final sigma", U'ς', U'Σ'},
      {"cyrillic", U'ж', U'Ж'},
      {"adlam, last mapped code point", 0x1E943, 0x1E921},
      {"no case", U'记', U'记'},
      {"beyond Unicode", 0x110000, 0x110000},
  };
  for (const Case& c : cases) EXPECT_EQ(text::toUpperChar(c.In), c.Want) << c.Name;
}

// The string form must agree with the per-character mapping for every
// scalar value, whatever its encoded length and whatever surrounds it.
TEST(LowerTest, StringAgreesWithChar) {
  std::string in, want;
  for (char32_t c = 0; c <= 0x10FFFF; ++c) {
    if (!isScalar(c)) continue;
    text::appendUtf8(in, c);
    text::appendUtf8(want, text::toLowerChar(c));
  }
  EXPECT_TRUE(text::toLowerUnicode(in) == want);
}

}  // namespace
