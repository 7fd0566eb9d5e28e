// UTF-8 helpers shared by the task reader, the console writer, lower-casing
// and the Windows backend. A byte that is not part of a well-formed sequence
// counts as one character of its own, U+FFFD.
//
// Running out of memory: the text/ functions that build a string may throw
// std::bad_alloc; the threads catch it at their edge.
#ifndef SENTREL_TEXT_UTF8_H_
#define SENTREL_TEXT_UTF8_H_

#include <cstddef>
#include <string>
#include <string_view>

namespace text {

constexpr char32_t kReplacement = 0xFFFD;

struct Decoded {
  char32_t Code = kReplacement;  // U+FFFD when Valid is false
  std::size_t Length = 1;        // bytes taken; 1 for an invalid byte
  bool Valid = false;
};

// Decodes the character at the start of `s` (not empty). Rejects overlong
// forms, surrogates and values above U+10FFFF.
Decoded decodeUtf8(std::string_view s);

// Decodes the character that ends `s` (not empty), as decodeUtf8 would have
// read it going forwards; an invalid last byte gives Length 1.
Decoded decodeLastUtf8(std::string_view s);

// Writes the UTF-8 form of `c` (a scalar value, one to four bytes) at `p`;
// returns the end. For loops that size their output up front; inline, as
// those loops are the probe's hot path.
inline char* encodeUtf8(char* p, char32_t c) {
  if (c < 0x80) {
    *p++ = static_cast<char>(c);
  } else if (c < 0x800) {
    *p++ = static_cast<char>(0xC0 | (c >> 6));
    *p++ = static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    *p++ = static_cast<char>(0xE0 | (c >> 12));
    *p++ = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    *p++ = static_cast<char>(0x80 | (c & 0x3F));
  } else {
    *p++ = static_cast<char>(0xF0 | (c >> 18));
    *p++ = static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    *p++ = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    *p++ = static_cast<char>(0x80 | (c & 0x3F));
  }
  return p;
}

// For those loops: makes room for `need` more bytes after `p` in `out`, growing
// it by half again when short, and returns where `p` now is. They start with
// room for what valid input needs (half again its size), so that a huge input
// full of bad bytes is what costs more, and only as it goes.
inline char* roomFor(std::string& out, char* p, std::size_t need) {
  std::size_t used = static_cast<std::size_t>(p - out.data());
  if (out.size() - used < need) out.resize(used + need + (used + need) / 2);
  return out.data() + used;
}
inline std::size_t startingRoom(std::size_t inputSize) { return inputSize + inputSize / 2 + 4; }

// Appends the UTF-8 form of `c` (a scalar value) to `out`.
void appendUtf8(std::string& out, char32_t c);

// Length of the incomplete character at the very end of `s`: 1 to 3 bytes
// that begin a valid sequence but stop short. 0 when `s` ends cleanly.
std::size_t incompleteTail(std::string_view s);

// True when every byte of `s` is part of a well-formed sequence.
bool isValidUtf8(std::string_view s);

// Replaces every byte that is not part of a well-formed sequence by U+FFFD.
std::string sanitizeUtf8(std::string_view s);

// A UTF-8 text checked piece by piece, as it arrives: a character cut by the
// end of a piece waits here for the bytes after it.
struct Utf8Stream {
  std::string Pending;  // at most three bytes
};

// sanitizeUtf8 of the next piece. Pieces handed over in order, the final one
// with `last` set, give exactly sanitizeUtf8 of the whole text, however it
// was cut.
std::string sanitizeUtf8Piece(Utf8Stream& stream, std::string_view piece, bool last);

// Each ASCII byte as it is and every other byte as U+FFFD: what can be read
// of a text in a code page that nothing here decodes.
std::string asciiToUtf8(std::string_view bytes);

// Converts to UTF-16 (Windows' wide strings); invalid bytes become U+FFFD.
std::u16string utf8ToUtf16(std::string_view s);
// Converts from UTF-16; unpaired surrogates become U+FFFD.
std::string utf16ToUtf8(std::u16string_view s);

}  // namespace text

#endif  // SENTREL_TEXT_UTF8_H_
