#include "text/lower.h"

#include "text/utf8.h"

namespace text {

char32_t toLowerChar(char32_t c) {
  if (c >= 'A' && c <= 'Z') return c + ('a' - 'A');
  return c;
}

std::string toLowerUnicode(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  while (!s.empty()) {
    auto b = static_cast<unsigned char>(s[0]);
    if (b < 0x80) {
      out += static_cast<char>(b >= 'A' && b <= 'Z' ? b + ('a' - 'A') : b);
      s.remove_prefix(1);
      continue;
    }
    Decoded d = decodeUtf8(s);
    appendUtf8(out, d.Valid ? toLowerChar(d.Code) : kReplacement);
    s.remove_prefix(d.Length);
  }
  return out;
}

}  // namespace text
