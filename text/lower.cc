#include "text/lower.h"

#include "text/utf8.h"

namespace text {

std::string toLowerUnicode(std::string_view s) {
  // ASCII stays ASCII and a valid character grows by half at most; only an
  // invalid byte, which becomes U+FFFD, grows threefold.
  std::string out(startingRoom(s.size()), '\0');
  char* p = out.data();
  std::size_t i = 0;
  while (i < s.size()) {
    p = roomFor(out, p, 4);
    auto b = static_cast<unsigned char>(s[i]);
    if (b < 0x80) {
      // Process lists are mostly ASCII, where only A to Z change.
      *p++ = static_cast<char>(b >= 'A' && b <= 'Z' ? b + ('a' - 'A') : b);
      ++i;
      continue;
    }
    Decoded d = decodeUtf8(s.substr(i));
    p = encodeUtf8(p, d.Valid ? toLowerChar(d.Code) : kReplacement);
    i += d.Length;
  }
  out.resize(p - out.data());
  return out;
}

}  // namespace text
