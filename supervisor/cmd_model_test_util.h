// How cmd.exe reads the line it is started with, for the tests of the restart
// line: it has rules of its own, unlike a child built with the C runtime.
#ifndef SENTREL_SUPERVISOR_CMD_MODEL_TEST_UTIL_H_
#define SENTREL_SUPERVISOR_CMD_MODEL_TEST_UTIL_H_

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

// cmd.exe's first reading of a line: it is cut into commands at every & | <
// and > outside double quotes (a pipe or a redirection makes a second command
// here as well), and a ^ outside quotes is dropped and takes the next
// character as it is. A double quote opens or closes quoting and stays in the
// text; a backslash is an ordinary character. Empty commands are kept, so a
// line that was cut always gives more than one.
inline std::vector<std::string> splitCmdCommands(std::string_view line) {
  std::vector<std::string> commands(1);
  bool quoted = false;
  for (std::size_t i = 0; i < line.size(); ++i) {
    char c = line[i];
    if (c == '"') {
      quoted = !quoted;
    } else if (!quoted && c == '^') {
      if (++i == line.size()) break;
      c = line[i];
    } else if (!quoted && (c == '&' || c == '|' || c == '<' || c == '>')) {
      commands.emplace_back();
      continue;
    }
    commands.back() += c;
  }
  return commands;
}

// The words of one command as cmd's start takes them: runs between blanks
// and tabs outside double quotes, the quotes removed. "" is an empty word.
inline std::vector<std::string> cmdWords(std::string_view command) {
  std::vector<std::string> words;
  std::size_t i = 0, n = command.size();
  auto blank = [](char c) { return c == ' ' || c == '\t'; };
  for (;;) {
    while (i < n && blank(command[i])) ++i;
    if (i == n) break;
    std::string word;
    bool quoted = false;
    for (; i < n && (quoted || !blank(command[i])); ++i) {
      if (command[i] == '"')
        quoted = !quoted;
      else
        word += command[i];
    }
    words.push_back(word);
  }
  return words;
}

#endif  // SENTREL_SUPERVISOR_CMD_MODEL_TEST_UTIL_H_
