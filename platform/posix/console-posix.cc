// Standard output on POSIX systems: a terminal, a file or a pipe.
#include <stdlib.h>
#include <string.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include "platform/console.h"
#include "platform/console_rules.h"
#include "platform/posix/descriptors.h"

namespace platform {

namespace {

bool consoleOutput = false;
bool consoleErases = true;
bool ambiguousWide = false;

}  // namespace

void classifyConsole() {
  consoleOutput = isatty(STDOUT_FILENO) == 1;
  const char* term = getenv("TERM");
  consoleErases = term == nullptr || strcmp(term, "dumb") != 0;
  ambiguousWide = localeDrawsAmbiguousWide(
      characterLocale(getenv("LC_ALL"), getenv("LC_CTYPE"), getenv("LANG")));
}

bool stdoutIsConsole() { return consoleOutput; }

void writeConsole(std::string_view utf8) { writeAll(STDOUT_FILENO, utf8); }

void eraseToLineEnd() { writeAll(STDOUT_FILENO, "\x1b[K"); }

std::optional<int> consoleColumns() {
  struct winsize size;
  if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) != 0 || size.ws_col == 0) return std::nullopt;
  return size.ws_col;
}

bool consoleCanErase() { return consoleErases; }

text::WidthRules consoleWidthRules() { return text::WidthRules{ambiguousWide, false}; }

void writeStdout(std::string_view bytes) { writeAll(STDOUT_FILENO, bytes); }

}  // namespace platform
