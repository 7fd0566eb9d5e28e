#include "tasks/reader.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace {

std::string_view dropCR(std::string_view line) {
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  return line;
}

}  // namespace

void readLines(const ReadFn& read, const std::function<void(std::string_view)>& onLine) {
  std::vector<char> buf(kMinLineBuffer);
  std::size_t start = 0, end = 0;
  std::size_t total = 0;
  bool ended = false;
  for (;;) {
    std::string_view pending(buf.data() + start, end - start);
    std::size_t lf = pending.find('\n');
    if (lf != std::string_view::npos) {
      onLine(dropCR(pending.substr(0, lf)));
      start += lf + 1;
      continue;
    }
    if (ended) {
      if (!pending.empty()) onLine(dropCR(pending));
      return;
    }
    if (start > 0) {
      std::memmove(buf.data(), buf.data() + start, end - start);
      end -= start;
      start = 0;
    }
    if (end == buf.size()) {
      if (buf.size() >= kMaxLineBuffer) return;  // line too long: stop here
      buf.resize(buf.size() * 2);
    }
    if (total == kMaxReadTotal) return;  // enough: the rest is not read
    long n = read(buf.data() + end, std::min(buf.size() - end, kMaxReadTotal - total));
    if (n <= 0) {
      ended = true;
    } else {
      end += static_cast<std::size_t>(n);
      total += static_cast<std::size_t>(n);
    }
  }
}
