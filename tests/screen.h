// A console screen for the unit tests: what a terminal or a Windows console
// shows after text and line erasures, cell by cell. Enough of one to see a
// message glued to a drawing or the tail of an older drawing: columns,
// "\r", "\n", erase to the end of the line, double-width characters and
// wrapping at the right edge. Other control characters are ignored.
#ifndef SENTREL_TESTS_SCREEN_H_
#define SENTREL_TESTS_SCREEN_H_

#include <string>
#include <string_view>
#include <vector>

struct Screen {
  int Width = 80;
  std::vector<std::u32string> Rows;  // each Width cells once touched
  int Row = 0;
  int Column = 0;  // Width when the cursor waits to wrap
};

// The columns `c` takes: 2 for East Asian wide and full-width characters.
int cellWidth(char32_t c);

// Writes UTF-8 text at the cursor. "\n" goes to column 0 of the next row, as
// a terminal (whose line discipline adds the "\r") and a console both do.
void screenWrite(Screen& screen, std::string_view utf8);

// Blanks the row from the cursor to its end; the cursor stays.
void screenEraseToLineEnd(Screen& screen);

// The rows as UTF-8, trailing blanks dropped; a double-width character is
// given once.
std::vector<std::string> screenRows(const Screen& screen);

#endif  // SENTREL_TESTS_SCREEN_H_
