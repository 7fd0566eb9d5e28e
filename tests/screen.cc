#include "tests/screen.h"

#include "text/utf8.h"

namespace {

// Marks the right half of a double-width character.
constexpr char32_t kRightHalf = 0;

std::u32string& currentRow(Screen& screen) {
  if (static_cast<int>(screen.Rows.size()) <= screen.Row)
    screen.Rows.resize(screen.Row + 1, std::u32string(screen.Width, U' '));
  return screen.Rows[screen.Row];
}

// Overwriting either half of a double-width character blanks the other.
void breakWide(std::u32string& row, int column) {
  if (row[column] == kRightHalf && column > 0) row[column - 1] = U' ';
  if (column + 1 < static_cast<int>(row.size()) && row[column + 1] == kRightHalf)
    row[column + 1] = U' ';
}

void put(Screen& screen, char32_t c) {
  int width = cellWidth(c);
  if (screen.Column + width > screen.Width) {
    ++screen.Row;
    screen.Column = 0;
  }
  std::u32string& row = currentRow(screen);
  for (int i = 0; i < width; ++i) breakWide(row, screen.Column + i);
  row[screen.Column] = c;
  if (width == 2) row[screen.Column + 1] = kRightHalf;
  screen.Column += width;
  if (screen.WrapAtOnce && screen.Column >= screen.Width) {
    ++screen.Row;
    screen.Column = 0;
  }
}

}  // namespace

int cellWidth(char32_t c) {
  struct Range {
    char32_t First, Last;
  };
  static const Range wide[] = {
      {0x1100, 0x115F}, {0x2E80, 0x303E},   {0x3041, 0x33FF},   {0x3400, 0x4DBF}, {0x4E00, 0x9FFF},
      {0xA000, 0xA4CF}, {0xAC00, 0xD7A3},   {0xF900, 0xFAFF},   {0xFE30, 0xFE4F}, {0xFF00, 0xFF60},
      {0xFFE0, 0xFFE6}, {0x1F300, 0x1F64F}, {0x20000, 0x3FFFD},
  };
  for (const Range& r : wide)
    if (c >= r.First && c <= r.Last) return 2;
  return 1;
}

void screenWrite(Screen& screen, std::string_view utf8) {
  while (!utf8.empty()) {
    text::Decoded d = text::decodeUtf8(utf8);
    utf8.remove_prefix(d.Length);
    if (d.Code == U'\r') {
      screen.Column = 0;
    } else if (d.Code == U'\n') {
      ++screen.Row;
      screen.Column = 0;
    } else if (d.Code >= U' ' && d.Code != 0x7F) {
      put(screen, d.Code);
    }
  }
}

void screenEraseToLineEnd(Screen& screen) {
  if (screen.Column >= screen.Width) return;
  std::u32string& row = currentRow(screen);
  breakWide(row, screen.Column);
  for (int i = screen.Column; i < screen.Width; ++i) row[i] = U' ';
}

void screenResize(Screen& screen, int width) {
  for (std::u32string& row : screen.Rows) {
    if (width < static_cast<int>(row.size()) && row[width] == kRightHalf) row[width - 1] = U' ';
    row.resize(width, U' ');
  }
  screen.Width = width;
  if (screen.Column > width) screen.Column = width;
}

std::vector<std::string> screenRows(const Screen& screen) {
  std::vector<std::string> rows;
  for (const std::u32string& row : screen.Rows) {
    std::string line;
    for (char32_t c : row)
      if (c != kRightHalf) text::appendUtf8(line, c);
    line.erase(line.find_last_not_of(' ') + 1);
    rows.push_back(line);
  }
  return rows;
}
