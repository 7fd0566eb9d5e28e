// How many columns text takes on a console or a terminal, for cutting a line
// to the window's width so that it never wraps.
#ifndef SENTREL_TEXT_WIDTH_H_
#define SENTREL_TEXT_WIDTH_H_

#include <cstddef>
#include <string_view>

namespace text {

// The columns `c` takes: 2 for East Asian wide and full-width characters
// (East_Asian_Width W and F, text/width_table.inc), 1 for any other.
// Characters that a terminal may draw in no column of their own (combining
// marks, zero-width joiners, controls) count 1 as well, and ambiguous ones
// (A) count 1, as outside East Asian fonts: where a count is wrong it is too
// high, so a line cut by it ends early but never wraps, except where a
// console draws ambiguous characters two columns wide.
int columnWidth(char32_t c);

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
Fit fitColumns(std::string_view utf8, int columns);

}  // namespace text

#endif  // SENTREL_TEXT_WIDTH_H_
