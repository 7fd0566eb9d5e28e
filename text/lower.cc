#include "text/lower.h"

#include <cstdint>

#include "text/utf8.h"

namespace text {

namespace {

// kLast, kShift, kMask and the trie kBlock, kEntry, kDelta.
#include "text/case_table.inc"

enum Form { kLower, kUpper };

char32_t toForm(char32_t c, Form form) {
  if (c > kLast) return c;
  std::uint32_t at = (std::uint32_t{kBlock[c >> kShift]} << kShift) | (c & kMask);
  return static_cast<char32_t>(static_cast<std::int32_t>(c) + kDelta[kEntry[at]][form]);
}

unsigned char lowerAscii(unsigned char b) { return b >= 'A' && b <= 'Z' ? b + ('a' - 'A') : b; }

}  // namespace

char32_t toLowerChar(char32_t c) { return toForm(c, kLower); }

char32_t toUpperChar(char32_t c) { return toForm(c, kUpper); }

std::string toLowerUnicode(std::string_view s) {
  // ASCII stays ASCII and a valid character grows by half at most; only an
  // invalid byte, which becomes U+FFFD, grows threefold. The room left always
  // covers the rest of the input byte for byte, and four bytes more, so the
  // ASCII path, which the probe spends its time in, never checks it.
  std::string out(startingRoom(s.size()), '\0');
  char* p = out.data();
  std::size_t i = 0;
  while (i < s.size()) {
    auto b = static_cast<unsigned char>(s[i]);
    if (b < 0x80) {
      // Process lists are mostly ASCII, where only A to Z change.
      *p++ = static_cast<char>(lowerAscii(b));
      ++i;
      continue;
    }
    // Up to four bytes for at least one: room for them, and the rest after.
    p = roomFor(out, p, s.size() - i + 4 + 3);
    Decoded d = decodeUtf8(s.substr(i));
    p = encodeUtf8(p, d.Valid ? toLowerChar(d.Code) : kReplacement);
    i += d.Length;
  }
  out.resize(p - out.data());
  return out;
}

bool equalsIgnoringCase(std::string_view a, std::string_view b) {
  std::size_t i = 0, j = 0;
  while (i < a.size() && j < b.size()) {
    auto x = static_cast<unsigned char>(a[i]), y = static_cast<unsigned char>(b[j]);
    if ((x | y) < 0x80) {
      if (x != y && lowerAscii(x) != lowerAscii(y)) return false;
      ++i, ++j;
      continue;
    }
    Decoded c = decodeUtf8(a.substr(i)), d = decodeUtf8(b.substr(j));
    if (c.Valid != d.Valid) return false;
    if (c.Valid ? toLowerChar(c.Code) != toLowerChar(d.Code) : x != y) return false;
    i += c.Length;
    j += d.Length;
  }
  return i == a.size() && j == b.size();
}

bool equalsIgnoringAsciiCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (lowerAscii(static_cast<unsigned char>(a[i])) !=
        lowerAscii(static_cast<unsigned char>(b[i])))
      return false;
  return true;
}

}  // namespace text
