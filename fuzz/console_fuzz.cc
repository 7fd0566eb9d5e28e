// repairForConsole across arbitrary cuts: the same bytes written in pieces
// through one pending tail must give the same text, and the same final tail,
// as one single write. The text is always valid UTF-8 and the tail at most
// three bytes.
//
// Input: one byte N, then N cut points (one byte each, as steps), then the
// text.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "console/output.h"
#include "text/utf8.h"

namespace {

void checkValid(std::string_view s) {
  if (text::sanitizeUtf8(s) != s) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  std::size_t cuts = data[0] % 32;
  if (size < 1 + cuts) return 0;
  const std::uint8_t* steps = data + 1;
  std::string_view in(reinterpret_cast<const char*>(data) + 1 + cuts, size - 1 - cuts);

  text::Utf8Stream wholePending;
  std::string whole = repairForConsole(wholePending, in);
  checkValid(whole);
  if (wholePending.Pending.size() > 3) std::abort();

  text::Utf8Stream pending;
  std::string pieces;
  std::string_view rest = in;
  for (std::size_t i = 0; i < cuts; ++i) {
    std::size_t n = std::min<std::size_t>(steps[i], rest.size());
    std::string piece = repairForConsole(pending, rest.substr(0, n));
    checkValid(piece);
    if (pending.Pending.size() > 3) std::abort();
    pieces += piece;
    rest.remove_prefix(n);
  }
  pieces += repairForConsole(pending, rest);
  if (pieces != whole || pending.Pending != wholePending.Pending) std::abort();
  return 0;
}
