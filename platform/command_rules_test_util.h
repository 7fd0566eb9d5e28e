// Reads a Windows command line back the way a child built with the Microsoft
// C runtime (2008 and later) does, so tests can check that buildCommandLine()
// says what it means.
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

// Argument lists whose quoting is easy to get wrong, for round trips through
// a reader: tricky arguments alone and all together, then every argument of
// up to four characters over the alphabet that matters (a, backslash, quote,
// blank, tab), alone and between neighbours that could swallow or split it.
inline std::vector<std::vector<std::string>> quotingCases() {
  const std::vector<std::string> tricky = {
      "",
      " ",
      "\t",
      "  ",
      R"(")",
      R"("")",
      R"(""")",
      R"(\)",
      R"(\\)",
      R"(\")",
      R"(\\")",
      R"(\\\")",
      R"(a\)",
      R"(a\\)",
      R"(a b\)",
      R"(a b\\)",
      R"(a\"b)",
      R"(a\\"b)",
      R"(a "b" c)",
      R"(\"a b\")",
      R"("C:\Program Files\a.exe")",
      R"(C:\Program Files\)",
      R"(\\server\share)",
      "a\tb\t",
      "IMAGENAME eq notepad.exe",
      "日本 語\\",
      "\"É\" \\",
      "a\nb",
      "a&b|c<d>e^f%PATH%",
  };
  std::vector<std::vector<std::string>> cases;
  for (const std::string& arg : tricky) cases.push_back({arg});
  cases.push_back(tricky);
  const std::string alphabet = "a\\\" \t";
  std::vector<std::string> level = {""};
  for (int length = 0; length <= 4; ++length) {
    std::vector<std::string> next;
    for (const std::string& arg : level) {
      cases.push_back({arg});
      cases.push_back({"\\", arg, "\""});
      for (char c : alphabet) next.push_back(arg + c);
    }
    level = next;
  }
  return cases;
}

}  // namespace platform

#endif  // SENTREL_PLATFORM_COMMAND_RULES_TEST_UTIL_H_
