#include "text/trim.h"

#include "text/utf8.h"

namespace text {

bool isWhiteSpace(char32_t c) {
  switch (c) {
    case '\t':
    case '\n':
    case '\v':
    case '\f':
    case '\r':
    case ' ':
    case 0x85:
    case 0xA0:
    case 0x1680:
    case 0x2028:
    case 0x2029:
    case 0x202F:
    case 0x205F:
    case 0x3000:
      return true;
    default:
      return c >= 0x2000 && c <= 0x200A;
  }
}

std::string_view trimSpace(std::string_view s) {
  while (!s.empty()) {
    Decoded d = decodeUtf8(s);
    if (!d.Valid || !isWhiteSpace(d.Code)) break;
    s.remove_prefix(d.Length);
  }
  while (!s.empty()) {
    Decoded d = decodeLastUtf8(s);
    if (!d.Valid || !isWhiteSpace(d.Code)) break;
    s.remove_suffix(d.Length);
  }
  return s;
}

}  // namespace text
