#include "supervisor/gbk.h"

#include "text/utf8.h"

// Placeholder until the generated table lands: ASCII only.
std::string GbkToUtf8(std::string_view gbk) {
  std::string out;
  for (char c : gbk) {
    if (static_cast<unsigned char>(c) < 0x80)
      out += c;
    else
      text::appendUtf8(out, text::kReplacement);
  }
  return out;
}
