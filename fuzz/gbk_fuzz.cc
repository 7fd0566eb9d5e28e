// GbkToUtf8 on arbitrary bytes: the result is always valid UTF-8, never more
// than three bytes per input byte, and ASCII passes through unchanged.
// appendGbk on the same bytes: decoded again, each character comes back as it
// was or as '?', never more than one for one.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "text/gbk.h"
#include "text/utf8.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view in(reinterpret_cast<const char*>(data), size);
  std::string out = text::GbkToUtf8(in);
  if (out.size() > 3 * in.size()) std::abort();

  bool ascii = true;
  for (char c : in) ascii = ascii && static_cast<std::uint8_t>(c) < 0x80;
  if (ascii && out != in) std::abort();

  if (text::sanitizeUtf8(out) != out) std::abort();

  std::string gbk;
  text::appendGbk(gbk, in);
  std::string back = text::GbkToUtf8(gbk);
  std::string_view rest = in, got = back;
  while (!rest.empty()) {
    text::Decoded c = text::decodeUtf8(rest), g = text::decodeUtf8(got);
    rest.remove_prefix(c.Length);
    if (got.empty()) std::abort();
    got.remove_prefix(g.Length);
    if (g.Code != '?' && (!c.Valid || g.Code != c.Code)) std::abort();
  }
  if (!got.empty()) std::abort();
  return 0;
}
