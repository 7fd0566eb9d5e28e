// parseDuration on arbitrary bytes. Beyond not crashing, a sign must act as a
// sign: "+X" reads as X, and "-X" as minus X, the one value whose negation
// does not fit (minus 2^63) being valid only with the minus sign.
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <optional>
#include <string>
#include <string_view>

#include "tasks/duration.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view s(reinterpret_cast<const char*>(data), size);
  std::optional<std::int64_t> plain = parseDuration(s);
  if (!s.empty() && (s[0] == '+' || s[0] == '-')) return 0;

  std::optional<std::int64_t> plus = parseDuration("+" + std::string(s));
  std::optional<std::int64_t> minus = parseDuration("-" + std::string(s));
  if (plus != plain) std::abort();
  if (plain) {
    if (*plain < 0) std::abort();
    if (!minus || *minus != -*plain) std::abort();
  } else if (minus && *minus != std::numeric_limits<std::int64_t>::min()) {
    std::abort();
  }
  return 0;
}
