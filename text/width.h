// How many columns text takes on a console or a terminal, for cutting a line
// to the window's width so that it never wraps.
#ifndef SENTREL_TEXT_WIDTH_H_
#define SENTREL_TEXT_WIDTH_H_

#include <cstddef>
#include <string_view>

namespace text {

// How a console counts the characters whose width it decides for itself.
struct WidthRules {
  // East Asian ambiguous characters (East_Asian_Width A: `·`, `“”`, `—`,
  // `…`, `é`, U+FFFD) count two columns, as a console with a Chinese,
  // Japanese or Korean code page and a terminal set for CJK text draw them.
  bool AmbiguousWide = false;
  // Every character outside the Basic Multilingual Plane counts two
  // columns, whatever its width: a Windows console gives each UTF-16 unit a
  // cell of its own.
  bool AstralWide = false;
};

// The columns `c` takes: 2 for East Asian wide and full-width characters
// (East_Asian_Width W and F, text/width_table.inc) and for those `rules`
// widen, 1 for any other. Characters that a terminal may draw in no column
// of their own (combining marks, zero-width joiners, controls) count 1 as
// well: where a count is wrong it is too high, so a line cut by it ends
// early but never wraps.
int columnWidth(char32_t c, WidthRules rules = {});

// Columns between tab stops.
constexpr int kTabStop = 8;

struct Fit {
  std::size_t Bytes = 0;  // the length of the start that fits
  int Columns = 0;        // the columns it takes
};

// The longest start of `utf8`, written from column 0, that takes at most
// `columns` columns, cut between two characters. A tab goes on to the next
// tab stop; a byte outside a well-formed sequence counts as U+FFFD, which is
// how a console shows it.
Fit fitColumns(std::string_view utf8, int columns, WidthRules rules = {});

}  // namespace text

#endif  // SENTREL_TEXT_WIDTH_H_
