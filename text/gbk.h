#ifndef SENTREL_TEXT_GBK_H_
#define SENTREL_TEXT_GBK_H_

#include <cstddef>
#include <string>
#include <string_view>

namespace text {

// Decodes GBK (code page 936) into UTF-8. Never fails: bytes that do not form
// a mapped character become U+FFFD, so the result is always valid UTF-8.
// Four-byte GB18030 sequences are not recognised. Stateless and thread-safe.
std::string GbkToUtf8(std::string_view gbk);

// A GBK text decoded piece by piece, as it arrives: a lead byte at the end of
// a piece waits here for the byte after it.
struct GbkStream {
  std::string Pending;  // at most one byte
};

// Decodes the next piece. Pieces handed over in order, the final one with
// `last` set, give exactly GbkToUtf8 of the whole text, however it was cut.
std::string GbkToUtf8Piece(GbkStream& stream, std::string_view piece, bool last);

// Appends `utf8` encoded as GBK, as a Chinese Windows prints it: ASCII as it
// is, U+20AC as 0x80, another character as its pair in the table (the first
// of two cells that hold the same one), and whatever the table lacks, each
// invalid byte included, as '?'. For short texts such as names: each
// character beyond ASCII costs a scan of the table, and no reverse index has
// to be built or stored.
void appendGbk(std::string& out, std::string_view utf8);

// The two-byte cells from 0x8140 to 0xFE9F, 190 per lead byte: trails 0x40..0x7E
// then 0x80..0xFE. 0 marks an unmapped cell; every mapped one is in the BMP.
constexpr std::size_t kGbkCells = 23845;
extern const char16_t kGbkTable[kGbkCells];

}  // namespace text

#endif  // SENTREL_TEXT_GBK_H_
