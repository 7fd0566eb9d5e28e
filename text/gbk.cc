#include "text/gbk.h"

#include <cstdint>
#include <cstring>

#include "text/utf8.h"

namespace text {

namespace {

bool isTrail(unsigned char b) { return b >= 0x40 && b != 0x7F && b != 0xFF; }

// The table cell for a lead (0x81..0xFE) and a valid trail; 0 when unmapped,
// pairs past the table's end included.
char16_t lookup(unsigned char lead, unsigned char trail) {
  std::size_t i = (lead - 0x81) * 190u + (trail - (trail < 0x7F ? 0x40 : 0x41));
  return i < kGbkCells ? kGbkTable[i] : 0;
}

// The cell that holds character `c` (not ASCII), the first when two do;
// kGbkCells when none does.
std::size_t cellOf(char32_t code) {
  if (code > 0xFFFF) return kGbkCells;
  auto c = static_cast<char16_t>(code);
  // Blocks of 64 cells, each tested whole with no early exit, so that the
  // compiler compares many cells per instruction.
  constexpr std::size_t kBlock = 64;
  std::size_t start = 0;
  for (; start + kBlock <= kGbkCells; start += kBlock) {
    std::uint16_t found = 0;
    for (std::size_t i = 0; i < kBlock; ++i) found |= kGbkTable[start + i] == c;
    if (found) break;
  }
  for (std::size_t i = start; i < kGbkCells; ++i)
    if (kGbkTable[i] == c) return i;
  return kGbkCells;
}

// Decodes `gbk`; unless `last`, a lead byte at its very end is left undecoded
// for the bytes that follow it. *used: the bytes decoded.
std::string decode(std::string_view gbk, bool last, std::size_t* used) {
  // A pair gives at most three bytes of UTF-8, a lone byte three (U+FFFD):
  // room for the first, and growth for the second, which only bad input has.
  std::string out(startingRoom(gbk.size()), '\0');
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
      p = roomFor(out, p, s - run);
      std::memcpy(p, run, s - run);
      p += s - run;
      continue;
    }
    unsigned char b = *s;
    if (!last && end - s == 1 && b != 0x80 && b != 0xFF) break;
    p = roomFor(out, p, 3);
    if (b == 0x80) {
      p = encodeUtf8(p, 0x20AC);
      ++s;
    } else if (b == 0xFF || end - s < 2 || !isTrail(s[1])) {
      // The byte after a lead that cannot be a trail is read again on its own.
      p = encodeUtf8(p, kReplacement);
      ++s;
    } else {
      char16_t c = lookup(b, s[1]);
      p = encodeUtf8(p, c ? c : kReplacement);
      s += 2;
    }
  }
  out.resize(p - out.data());
  *used = static_cast<std::size_t>(s - reinterpret_cast<const unsigned char*>(gbk.data()));
  return out;
}

}  // namespace

std::string GbkToUtf8(std::string_view gbk) {
  std::size_t used = 0;
  return decode(gbk, true, &used);
}

std::string GbkToUtf8Piece(GbkStream& stream, std::string_view piece, bool last) {
  std::string joined = std::move(stream.Pending);
  joined.append(piece);
  std::size_t used = 0;
  std::string out = decode(joined, last, &used);
  stream.Pending.assign(joined, used);
  return out;
}

void appendGbk(std::string& out, std::string_view utf8) {
  while (!utf8.empty()) {
    Decoded d = decodeUtf8(utf8);
    utf8.remove_prefix(d.Length);
    if (d.Valid && d.Code < 0x80) {
      out.push_back(static_cast<char>(d.Code));
    } else if (d.Valid && d.Code == 0x20AC) {
      out.push_back('\x80');
    } else if (std::size_t i = d.Valid ? cellOf(d.Code) : kGbkCells; i < kGbkCells) {
      std::size_t trail = i % 190;
      out.push_back(static_cast<char>(0x81 + i / 190));
      out.push_back(static_cast<char>(trail < 0x3F ? 0x40 + trail : 0x41 + trail));
    } else {
      out.push_back('?');
    }
  }
}

}  // namespace text
