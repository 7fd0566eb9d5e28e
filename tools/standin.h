// Small helpers shared by the stand-in commands.
#ifndef SENTREL_TOOLS_STANDIN_H_
#define SENTREL_TOOLS_STANDIN_H_

#include <unistd.h>

#include <cstddef>
#include <string_view>

// Windows compares command options and names without regard to ASCII case.
inline bool equalsIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

// Writes everything unless a write fails.
inline void writeAll(int fd, std::string_view text) {
  while (!text.empty()) {
    ssize_t n = write(fd, text.data(), text.size());
    if (n <= 0) return;
    text.remove_prefix(static_cast<std::size_t>(n));
  }
}

#endif  // SENTREL_TOOLS_STANDIN_H_
