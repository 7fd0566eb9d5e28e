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
  int width = cellWidth(screen, c);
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

int cellWidth(const Screen& screen, char32_t c) {
  struct Range {
    char32_t First, Last;
  };
  // Written by hand from EastAsianWidth.txt, apart from the program's table:
  // the blocks the tests use.
  static const Range wide[] = {
      {0x1100, 0x115F}, {0x2E80, 0x303E},   {0x3041, 0x33FF},   {0x3400, 0x4DBF}, {0x4E00, 0x9FFF},
      {0xA000, 0xA4CF}, {0xAC00, 0xD7A3},   {0xF900, 0xFAFF},   {0xFE30, 0xFE4F}, {0xFF00, 0xFF60},
      {0xFFE0, 0xFFE6}, {0x1F300, 0x1F64F}, {0x20000, 0x3FFFD},
  };
  // The ambiguous (A) characters of Latin-1, Greek, Cyrillic, punctuation
  // and box drawing, U+FFFD and the private use areas.
  static const Range ambiguous[] = {
      {0x00A1, 0x00A1}, {0x00A4, 0x00A4},   {0x00A7, 0x00A8},     {0x00AA, 0x00AA},
      {0x00AD, 0x00AE}, {0x00B0, 0x00B4},   {0x00B6, 0x00BA},     {0x00BC, 0x00BF},
      {0x00C6, 0x00C6}, {0x00D0, 0x00D0},   {0x00D7, 0x00D8},     {0x00DE, 0x00E1},
      {0x00E6, 0x00E6}, {0x00E8, 0x00EA},   {0x00EC, 0x00ED},     {0x00F0, 0x00F0},
      {0x00F2, 0x00F3}, {0x00F7, 0x00FA},   {0x00FC, 0x00FC},     {0x00FE, 0x00FE},
      {0x0391, 0x03A1}, {0x03A3, 0x03A9},   {0x03B1, 0x03C1},     {0x03C3, 0x03C9},
      {0x0401, 0x0401}, {0x0410, 0x044F},   {0x0451, 0x0451},     {0x2010, 0x2010},
      {0x2013, 0x2016}, {0x2018, 0x2019},   {0x201C, 0x201D},     {0x2020, 0x2022},
      {0x2024, 0x2027}, {0x2030, 0x2030},   {0x2500, 0x254B},     {0xE000, 0xF8FF},
      {0xFFFD, 0xFFFD}, {0xF0000, 0xFFFFD}, {0x100000, 0x10FFFD},
  };
  if (screen.Utf16Cells && c > 0xFFFF) return 2;
  for (const Range& r : wide)
    if (c >= r.First && c <= r.Last) return 2;
  if (screen.AmbiguousWide)
    for (const Range& r : ambiguous)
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
