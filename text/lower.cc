#include "text/lower.h"

#include "text/utf8.h"

// toLowerChar is generated into lower_table.cc (see gen_lower.py).

namespace text {

std::string toLowerUnicode(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  std::size_t i = 0;
  while (i < s.size()) {
    // Process lists are mostly ASCII: copy each ASCII run whole and change
    // only A to Z in place.
    std::size_t end = i;
    while (end < s.size() && static_cast<unsigned char>(s[end]) < 0x80) ++end;
    if (end > i) {
      std::size_t from = out.size();
      out.append(s, i, end - i);
      for (std::size_t k = from; k < out.size(); ++k) {
        if (out[k] >= 'A' && out[k] <= 'Z') out[k] = static_cast<char>(out[k] + ('a' - 'A'));
      }
      i = end;
      if (i == s.size()) break;
    }
    Decoded d = decodeUtf8(s.substr(i));
    appendUtf8(out, d.Valid ? toLowerChar(d.Code) : kReplacement);
    i += d.Length;
  }
  return out;
}

}  // namespace text
