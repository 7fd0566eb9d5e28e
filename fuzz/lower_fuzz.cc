// toLowerUnicode on arbitrary bytes: valid UTF-8 out, one character out for
// each character in (an invalid byte counting as one), and A to Z lowered
// with every other ASCII byte kept. equalsIgnoringCase holds between a text
// and itself, and between valid UTF-8 and its lower-cased form.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "text/lower.h"
#include "text/utf8.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view in(reinterpret_cast<const char*>(data), size);
  std::string out = text::toLowerUnicode(in);

  std::string_view rest = in, lowered = out;
  while (!rest.empty()) {
    text::Decoded c = text::decodeUtf8(rest);
    rest.remove_prefix(c.Length);
    if (lowered.empty()) std::abort();  // fewer characters out than in
    text::Decoded l = text::decodeUtf8(lowered);
    if (!l.Valid) std::abort();
    lowered.remove_prefix(l.Length);
    if (!c.Valid) {
      if (l.Code != text::kReplacement) std::abort();
    } else if (c.Code < 0x80) {
      char32_t want = (c.Code >= 'A' && c.Code <= 'Z') ? c.Code + 32 : c.Code;
      if (l.Code != want) std::abort();
    } else if (l.Code != text::toLowerChar(c.Code)) {
      std::abort();
    }
  }
  if (!lowered.empty()) std::abort();  // more characters out than in

  if (!text::equalsIgnoringCase(in, in)) std::abort();
  if (text::sanitizeUtf8(in) == in && !text::equalsIgnoringCase(in, out)) std::abort();
  return 0;
}
