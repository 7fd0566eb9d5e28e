#include "text/width.h"

#include <algorithm>
#include <cstdint>
#include <iterator>

#include "text/utf8.h"

namespace text {

namespace {

struct CodeRange {
  char32_t First, Last;
};

#include "text/width_table.inc"

template <std::size_t N>
bool inRanges(const CodeRange (&ranges)[N], char32_t c) {
  // Latin, Cyrillic and the rest below the first range: no search.
  if (c < ranges[0].First) return false;
  // Sorted ranges: the first whose end is not below c holds c, if any does.
  const CodeRange* r = std::lower_bound(std::begin(ranges), std::end(ranges), c,
                                        [](const CodeRange& w, char32_t x) { return w.Last < x; });
  return r != std::end(ranges) && r->First <= c;
}

}  // namespace

int columnWidth(char32_t c, WidthRules rules) {
  if (rules.AstralWide && c > 0xFFFF && c <= 0x10FFFF) return 2;
  if (rules.AmbiguousWide && inRanges(kAmbiguous, c)) return 2;
  return inRanges(kWide, c) ? 2 : 1;
}

Fit fitColumns(std::string_view utf8, int columns, WidthRules rules) {
  Fit fit;
  while (fit.Bytes < utf8.size()) {
    Decoded d = decodeUtf8(utf8.substr(fit.Bytes));
    int next = d.Code == U'\t' ? (fit.Columns / kTabStop + 1) * kTabStop
                               : fit.Columns + columnWidth(d.Code, rules);
    if (next > columns) break;
    fit.Columns = next;
    fit.Bytes += d.Length;
  }
  return fit;
}

}  // namespace text
