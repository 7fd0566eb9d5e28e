// Console output. Every thread hands its messages to one writer thread that
// owns standard output, so no thread ever waits for a console, a terminal or
// a pipe that has stopped taking text. The print functions never throw: text
// that memory cannot be had for is lost, as on a failed write.
#ifndef SENTREL_CONSOLE_OUTPUT_H_
#define SENTREL_CONSOLE_OUTPUT_H_

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "text/utf8.h"
#include "text/width.h"

// Turns a write's bytes into what a console may show: every byte outside a
// well-formed UTF-8 sequence becomes U+FFFD, and an incomplete character at
// the very end is kept in `pending` and put in front of the next write.
inline std::string repairForConsole(text::Utf8Stream& pending, std::string_view bytes) {
  return text::sanitizeUtf8Piece(pending, bytes, false);
}

// How one entry goes out on a console, where the status drawing stands on a
// line of its own that every later drawing rewrites. A drawing goes back to
// column 0 and erases the line before its text, so nothing of a longer one
// stays behind. A message that follows a drawing takes the drawing's place
// from column 0, and the next drawing comes below it. Files and pipes never
// get this: they receive every entry as it was handed over.
struct ConsoleStep {
  bool EraseLine = false;  // first "\r" and erase to the end of the line
  std::string_view Text;   // then this: a drawing without its leading "\r"
};

// `drawingShown` is what the console line holds before this entry, and is
// updated for the next one. Every message ends its own line.
ConsoleStep planConsoleEntry(bool& drawingShown, std::string_view text, bool drawing);

// Where the writer's text goes: standard output through platform/ for the
// program's one writer, a console's screen in the tests.
struct OutputSink {
  bool Console = false;  // a console; otherwise every entry goes whole to WritePlain
  bool CanErase = true;  // false: erased by writing blanks (a terminal with TERM=dumb)
  std::function<void(std::string_view utf8)> WriteConsole;  // well-formed UTF-8
  std::function<void()> EraseToLineEnd;
  std::function<void(std::string_view bytes)> WritePlain;  // a file or a pipe
  std::function<std::optional<int>()> Columns;  // the window's width now; nullopt: unknown
  // How the console counts the columns of a drawing now; none: text::WidthRules{}.
  std::function<text::WidthRules()> Widths;
};

// What the writer knows of the console line between two entries.
struct ConsoleLine {
  text::Utf8Stream Pending;   // an incomplete character held back (repairForConsole)
  bool DrawingShown = false;  // the line holds a drawing...
  int DrawnColumns = 0;       // ...this many columns wide
};

// Puts out one entry, a message or a drawing. On a console a drawing is cut,
// between two characters, to the window's width less one column, counted as
// the console counts columns (sink.Widths), both read at each drawing: a
// drawing that wrapped would leave its upper rows behind, which neither "\r"
// nor the erase reaches, and a Windows console wraps as soon as the last
// column is written. A console that cannot erase gets blanks over the
// columns the drawing before took, then "\r". A file or a pipe gets every
// entry whole, as it was handed over.
void writeOut(ConsoleLine& line, const OutputSink& sink, std::string_view text, bool drawing);

// Hands one whole message to the writer and returns at once. The writer puts
// each message out whole, never mixed with another, in the order in
// which they were handed over. While standard output stalls, the waiting text
// is bounded (see output_queue.h): past that, new messages are lost, as a
// failed write loses them.
void printMessage(std::string_view message);

// Hands several messages over at once: all of them are kept, or none when
// the waiting text is over its bound, so that no line is kept without the
// one it belongs with. Each is still written on its own. False when they
// were lost on the way: out of memory, over the bound, or the program is
// ending.
bool printMessages(const std::vector<std::string>& messages);

// The same for a status drawing, of which only the newest waiting one is
// kept: a stalled output never holds more than one.
void printDrawing(std::string_view drawing);

// Puts out everything handed over so far and then `lastMessage`, and ends the
// process with `status`. Nothing handed over afterwards is written. Static
// destructors do not run: other threads are still working and must not see
// their state torn down.
[[noreturn]] void exitProcess(int status, std::string_view lastMessage = {});

#endif  // SENTREL_CONSOLE_OUTPUT_H_
