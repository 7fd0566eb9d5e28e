// Reads a Windows command line back into its arguments, the way a child
// built with the Microsoft C runtime (2008 and later) does, so tests can check
// that buildCommandLine() says what it means.
#ifndef SENTREL_PLATFORM_COMMAND_RULES_TEST_UTIL_H_
#define SENTREL_PLATFORM_COMMAND_RULES_TEST_UTIL_H_

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

// argv[0] first: the program name runs to the next space or tab, or, when it
// begins with a double quote, to the next double quote; it has no escapes.
inline std::vector<std::string> parseWindowsCommandLine(std::string_view line) {
  std::vector<std::string> argv;
  std::size_t i = 0, n = line.size();
  auto blank = [](char c) { return c == ' ' || c == '\t'; };

  std::string program;
  if (i < n && line[i] == '"') {
    for (++i; i < n && line[i] != '"'; ++i) program += line[i];
    if (i < n) ++i;
  } else {
    for (; i < n && !blank(line[i]); ++i) program += line[i];
  }
  argv.push_back(program);

  for (;;) {
    while (i < n && blank(line[i])) ++i;
    if (i == n) break;
    std::string arg;
    bool quoted = false;
    while (i < n && (quoted || !blank(line[i]))) {
      if (line[i] == '\\') {
        std::size_t run = 0;
        for (; i < n && line[i] == '\\'; ++i) ++run;
        if (i < n && line[i] == '"') {
          // 2k backslashes and a quote: k backslashes, the quote delimits;
          // 2k+1: k backslashes and a literal quote.
          arg.append(run / 2, '\\');
          if (run % 2 == 1) {
            arg += '"';
            ++i;
          }
        } else {
          arg.append(run, '\\');
        }
      } else if (line[i] == '"') {
        if (quoted && i + 1 < n && line[i + 1] == '"') {
          // "" inside quotes is a literal quote and stays in quotes.
          arg += '"';
          i += 2;
        } else {
          quoted = !quoted;
          ++i;
        }
      } else {
        arg += line[i++];
      }
    }
    argv.push_back(arg);
  }
  return argv;
}

}  // namespace platform

#endif  // SENTREL_PLATFORM_COMMAND_RULES_TEST_UTIL_H_
