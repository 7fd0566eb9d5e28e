// GbkToUtf8 on arbitrary bytes: the result is always valid UTF-8, never more
// than three bytes per input byte, and ASCII passes through unchanged.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "text/gbk.h"
#include "text/utf8.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view in(reinterpret_cast<const char*>(data), size);
  std::string out = GbkToUtf8(in);
  if (out.size() > 3 * in.size()) std::abort();

  bool ascii = true;
  for (char c : in) ascii = ascii && static_cast<std::uint8_t>(c) < 0x80;
  if (ascii && out != in) std::abort();

  if (text::sanitizeUtf8(out) != out) std::abort();
  return 0;
}
