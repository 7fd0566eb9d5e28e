// A console screen for the unit tests: what a terminal or a Windows console
// shows after text and line erasures, cell by cell. Enough of one to see a
// message glued to a drawing, the tail of an older drawing or a drawing too
// wide for the window: columns, "\r", "\n", erase to the end of the line,
// double-width characters (ambiguous ones too, on an East Asian console;
// two cells for each character outside the BMP, on a Windows console),
// wrapping at the right edge (a character that
// does not fit goes to the next row; a row filled to the edge wraps when
// the next character comes, as on a terminal, or at once, as on a Windows
// console) and a change of width.
// Other control characters are ignored.
#ifndef SENTREL_TESTS_SCREEN_H_
#define SENTREL_TESTS_SCREEN_H_

#include <string>
#include <string_view>
#include <vector>

struct Screen {
  int Width = 80;
  std::vector<std::u32string> Rows;  // each Width cells once touched
  int Row = 0;
  int Column = 0;              // Width when the cursor waits to wrap
  bool WrapAtOnce = false;     // writing the last column moves the cursor to the next row
  bool AmbiguousWide = false;  // East Asian ambiguous characters take two cells
  bool Utf16Cells = false;     // each UTF-16 unit takes a cell: two outside the BMP
};

// The cells `c` takes on `screen`: 2 for East Asian wide and full-width
// characters, and for those the screen's kind draws wide.
int cellWidth(const Screen& screen, char32_t c);

// Writes UTF-8 text at the cursor. "\n" goes to column 0 of the next row, as
// a terminal (whose line discipline adds the "\r") and a console both do.
void screenWrite(Screen& screen, std::string_view utf8);

// Blanks the row from the cursor to its end; the cursor stays.
void screenEraseToLineEnd(Screen& screen);

// Gives the window a new width, as a console that does not rewrap its lines
// does: cells past the new edge are lost (half a double-width character
// with them), new ones are blank, and the cursor keeps its column, or stops
// at the edge.
void screenResize(Screen& screen, int width);

// The rows as UTF-8, trailing blanks dropped; a double-width character is
// given once.
std::vector<std::string> screenRows(const Screen& screen);

#endif  // SENTREL_TESTS_SCREEN_H_
