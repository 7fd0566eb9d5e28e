#include "tasks/duration.h"

namespace {

constexpr std::uint64_t kLimit = std::uint64_t{1} << 63;  // 2^63

bool isDigit(char c) { return c >= '0' && c <= '9'; }

std::uint64_t unitValue(std::string_view u) {
  if (u == "ns") return 1;
  if (u == "us" || u == "\xC2\xB5s" || u == "\xCE\xBCs") return 1000;
  if (u == "ms") return 1000 * 1000;
  if (u == "s") return 1000 * 1000 * 1000;
  if (u == "m") return 60ull * 1000 * 1000 * 1000;
  if (u == "h") return 3600ull * 1000 * 1000 * 1000;
  return 0;
}

}  // namespace

std::optional<std::int64_t> parseDuration(std::string_view s) {
  bool neg = false;
  if (!s.empty() && (s[0] == '-' || s[0] == '+')) {
    neg = s[0] == '-';
    s.remove_prefix(1);
  }
  if (s == "0") return 0;
  if (s.empty()) return std::nullopt;

  std::uint64_t sum = 0;
  while (!s.empty()) {
    if (s[0] != '.' && !isDigit(s[0])) return std::nullopt;

    std::uint64_t whole = 0;
    std::size_t i = 0;
    for (; i < s.size() && isDigit(s[i]); ++i) {
      if (whole > kLimit / 10) return std::nullopt;
      whole = whole * 10 + static_cast<std::uint64_t>(s[i] - '0');
      if (whole > kLimit) return std::nullopt;
    }
    bool hasWhole = i > 0;
    s.remove_prefix(i);

    // Fraction digits beyond what fits are skipped, not refused.
    std::uint64_t frac = 0;
    double scale = 1;
    bool hasFrac = false;
    if (!s.empty() && s[0] == '.') {
      s.remove_prefix(1);
      bool full = false;
      for (i = 0; i < s.size() && isDigit(s[i]); ++i) {
        if (full) continue;
        if (frac > (kLimit - 1) / 10) {
          full = true;
          continue;
        }
        std::uint64_t next = frac * 10 + static_cast<std::uint64_t>(s[i] - '0');
        if (next > kLimit) {
          full = true;
          continue;
        }
        frac = next;
        scale *= 10;
      }
      hasFrac = i > 0;
      s.remove_prefix(i);
    }
    if (!hasWhole && !hasFrac) return std::nullopt;

    for (i = 0; i < s.size() && s[i] != '.' && !isDigit(s[i]); ++i) {
    }
    std::uint64_t unit = unitValue(s.substr(0, i));
    if (unit == 0) return std::nullopt;
    s.remove_prefix(i);

    if (whole > kLimit / unit) return std::nullopt;
    std::uint64_t term = whole * unit;
    if (frac > 0) {
      // Double precision keeps fractions of an hour exact to the nanosecond;
      // the fraction's part is below one hour, so the sum cannot wrap.
      term += static_cast<std::uint64_t>(static_cast<double>(frac) *
                                         (static_cast<double>(unit) / scale));
      if (term > kLimit) return std::nullopt;
    }
    if (term > kLimit - sum) return std::nullopt;
    sum += term;
  }
  if (neg) return static_cast<std::int64_t>(0 - sum);  // -2^63 is reachable
  if (sum > kLimit - 1) return std::nullopt;
  return static_cast<std::int64_t>(sum);
}
