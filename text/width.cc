#include "text/width.h"

#include <algorithm>
#include <cstdint>
#include <iterator>

#include "text/utf8.h"

namespace text {

namespace {

struct WideRange {
  char32_t First, Last;
};

#include "text/width_table.inc"

}  // namespace

int columnWidth(char32_t c) {
  // Latin, Greek, Cyrillic and the rest below the first range: no search.
  if (c < kWide[0].First) return 1;
  // Sorted ranges: the first whose end is not below c holds c, if any does.
  const WideRange* r = std::lower_bound(std::begin(kWide), std::end(kWide), c,
                                        [](const WideRange& w, char32_t x) { return w.Last < x; });
  return r != std::end(kWide) && r->First <= c ? 2 : 1;
}

Fit fitColumns(std::string_view utf8, int columns) {
  Fit fit;
  while (fit.Bytes < utf8.size()) {
    Decoded d = decodeUtf8(utf8.substr(fit.Bytes));
    int next = d.Code == U'\t' ? (fit.Columns / kTabStop + 1) * kTabStop
                               : fit.Columns + columnWidth(d.Code);
    if (next > columns) break;
    fit.Columns = next;
    fit.Bytes += d.Length;
  }
  return fit;
}

}  // namespace text
