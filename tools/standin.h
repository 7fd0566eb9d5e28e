// Small helpers shared by the stand-in commands.
#ifndef SENTREL_TOOLS_STANDIN_H_
#define SENTREL_TOOLS_STANDIN_H_

#include <unistd.h>

#include <cstddef>
#include <string_view>

// Writes everything unless a write fails.
inline void writeAll(int fd, std::string_view text) {
  while (!text.empty()) {
    ssize_t n = write(fd, text.data(), text.size());
    if (n <= 0) return;
    text.remove_prefix(static_cast<std::size_t>(n));
  }
}

#endif  // SENTREL_TOOLS_STANDIN_H_
