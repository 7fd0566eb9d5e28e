// The console on Windows, or the file or pipe standard output is. Console
// text is UTF-8 in the program and UTF-16 at the Win32 calls.
#include <algorithm>
#include <string>

#include "platform/console.h"
#include "platform/console_rules.h"
#include "platform/windows/win32.h"
#include "text/utf8.h"

namespace platform {

namespace {

HANDLE stdoutHandle = INVALID_HANDLE_VALUE;
bool consoleOutput = false;

bool isConsole(HANDLE h) {
  // GetFileType fails on some console handles; GetConsoleMode decides.
  SetLastError(NO_ERROR);
  DWORD type = GetFileType(h);
  if (type != FILE_TYPE_UNKNOWN && type != FILE_TYPE_CHAR) return false;
  if (type == FILE_TYPE_UNKNOWN && GetLastError() == NO_ERROR) return false;
  DWORD mode = 0;
  return GetConsoleMode(h, &mode) != 0;
}

}  // namespace

void classifyConsole() {
  stdoutHandle = GetStdHandle(STD_OUTPUT_HANDLE);
  consoleOutput =
      stdoutHandle != nullptr && stdoutHandle != INVALID_HANDLE_VALUE && isConsole(stdoutHandle);
}

bool stdoutIsConsole() { return consoleOutput; }

void writeConsole(std::string_view utf8) {
  std::u16string units = text::utf8ToUtf16(utf8);
  // Old consoles refuse very large writes; a batch never splits a pair.
  constexpr std::size_t kBatch = 8192;
  std::size_t done = 0;
  while (done < units.size()) {
    std::size_t n = std::min(kBatch, units.size() - done);
    if (n < units.size() - done && units[done + n - 1] >= 0xD800 && units[done + n - 1] <= 0xDBFF)
      --n;
    DWORD written = 0;
    if (!WriteConsoleW(stdoutHandle, reinterpret_cast<const wchar_t*>(units.data() + done),
                       static_cast<DWORD>(n), &written, nullptr) ||
        written == 0)
      return;
    done += written;
  }
}

void eraseToLineEnd() {
  // Counted in cells by the console itself: a double-width character takes
  // two, whatever its code.
  CONSOLE_SCREEN_BUFFER_INFO info;
  if (!GetConsoleScreenBufferInfo(stdoutHandle, &info)) return;
  int left = info.dwSize.X - info.dwCursorPosition.X;
  if (left <= 0) return;
  DWORD filled = 0;
  FillConsoleOutputCharacterW(stdoutHandle, L' ', static_cast<DWORD>(left), info.dwCursorPosition,
                              &filled);
}

std::optional<int> consoleColumns() {
  // The window: a buffer wider than it scrolls sideways, and a line as wide
  // as the buffer would run out of sight.
  CONSOLE_SCREEN_BUFFER_INFO info;
  if (!GetConsoleScreenBufferInfo(stdoutHandle, &info)) return std::nullopt;
  int columns = info.srWindow.Right - info.srWindow.Left + 1;
  if (columns <= 0) return std::nullopt;
  return columns;
}

bool consoleCanErase() { return true; }

text::WidthRules consoleWidthRules() {
  // Read at each drawing, as the width is: a `chcp` in this console counts.
  return text::WidthRules{codePageDrawsAmbiguousWide(GetConsoleOutputCP()), true};
}

void writeStdout(std::string_view bytes) { writeAll(stdoutHandle, bytes); }

}  // namespace platform
