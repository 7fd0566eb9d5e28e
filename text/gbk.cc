#include "text/gbk.h"

#include <cstdint>
#include <cstring>

#include "text/utf8.h"

namespace {

bool isTrail(unsigned char b) { return b >= 0x40 && b != 0x7F && b != 0xFF; }

// The table cell for a lead (0x81..0xFE) and a valid trail; 0 when unmapped,
// pairs past the table's end included.
char16_t lookup(unsigned char lead, unsigned char trail) {
  std::size_t i = (lead - 0x81) * 190u + (trail - (trail < 0x7F ? 0x40 : 0x41));
  return i < kGbkCells ? kGbkTable[i] : 0;
}

}  // namespace

std::string GbkToUtf8(std::string_view gbk) {
  // No byte grows to more than three bytes of UTF-8 (a lone byte that becomes
  // U+FFFD), so one allocation covers the worst case.
  std::string out(gbk.size() * 3, '\0');
  char* p = out.data();
  const auto* s = reinterpret_cast<const unsigned char*>(gbk.data());
  const unsigned char* end = s + gbk.size();

  while (s < end) {
    if (*s < 0x80) {
      // Tool output is mostly ASCII: copy whole runs, eight bytes per test.
      const unsigned char* run = s;
      while (end - s >= 8) {
        std::uint64_t w;
        std::memcpy(&w, s, 8);
        if (w & 0x8080808080808080u) break;
        s += 8;
      }
      while (s < end && *s < 0x80) ++s;
      std::memcpy(p, run, s - run);
      p += s - run;
      continue;
    }
    unsigned char b = *s;
    if (b == 0x80) {
      p = text::encodeUtf8(p, 0x20AC);
      ++s;
    } else if (b == 0xFF || end - s < 2 || !isTrail(s[1])) {
      // The byte after a lead that cannot be a trail is read again on its own.
      p = text::encodeUtf8(p, text::kReplacement);
      ++s;
    } else {
      char16_t c = lookup(b, s[1]);
      p = text::encodeUtf8(p, c ? c : text::kReplacement);
      s += 2;
    }
  }
  out.resize(p - out.data());
  return out;
}
