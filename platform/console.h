// Standard output: the console Sentrel draws on, or the file or pipe it
// writes to.
// platform.h says what every header of this folder promises.
#ifndef SENTREL_PLATFORM_CONSOLE_H_
#define SENTREL_PLATFORM_CONSOLE_H_

#include <optional>
#include <string_view>

#include "text/width.h"

namespace platform {

// Reads once what standard output is, and what of the console's locale
// matters here; initProcess calls it, before any thread.
void classifyConsole();

// True when standard output is an interactive console (a terminal on POSIX).
// Classified once by initProcess().
bool stdoutIsConsole();

// Writes well-formed UTF-8 to the console. Loops until everything is taken or
// a write fails; a failure loses the rest of this text and nothing else.
void writeConsole(std::string_view utf8);

// Blanks the console line from the cursor to its end; the cursor stays. On a
// terminal ESC [ K, which every terminal since the VT100 knows; on Windows the
// console's own calls, which need no virtual-terminal processing.
void eraseToLineEnd();

// The width of the console's window in columns, read at each call so that a
// resize is followed (TIOCGWINSZ on a terminal; the window, not the buffer,
// on Windows); nullopt when it cannot be read.
std::optional<int> consoleColumns();

// False where the console cannot erase: a terminal whose TERM is "dumb"
// (Emacs's shell buffer, some IDE consoles), which would show ESC [ K as
// text. A Windows console always can. Read once by initProcess().
bool consoleCanErase();

// How the console counts the columns of the characters whose width it
// decides for itself (text/width.h). Windows: each character outside the
// Basic Multilingual Plane two, and ambiguous ones two while the console's
// output code page is 932, 936, 949 or 950, read at each call so that a
// `chcp` is followed. POSIX: ambiguous ones two where the locale for
// character types (LC_ALL, else LC_CTYPE, else LANG) is Chinese, Japanese or
// Korean, read once by initProcess(). See console_rules.h.
text::WidthRules consoleWidthRules();

// Writes bytes unchanged to standard output (a file or a pipe).
void writeStdout(std::string_view bytes);

}  // namespace platform

#endif  // SENTREL_PLATFORM_CONSOLE_H_
