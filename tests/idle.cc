// A program to supervise in the end-to-end tests, on Linux and under Wine.
// Each start appends "started <pid>" to "<own path>.log"; it then waits until
// it is killed or a file "<own path>.stop" exists, so a test can end every
// copy at a moment of its choosing.
#include <cstdio>

#include "tests/doubles.h"

namespace {

using doubles::Path;

#ifdef _WIN32
bool exists(const Path& path) {
  return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

unsigned long ownId() { return GetCurrentProcessId(); }

void nap() { Sleep(100); }
#else
bool exists(const Path& path) { return access(path.c_str(), F_OK) == 0; }

unsigned long ownId() { return static_cast<unsigned long>(getpid()); }

void nap() { usleep(100 * 1000); }
#endif

int run() {
  Path self;
  if (!doubles::ownPath(&self)) return 1;
  const Path stop = doubles::withSuffix(self, ".stop");
  char line[32];
  int len = std::snprintf(line, sizeof line, "started %lu\n", ownId());
  // A copy in a folder it cannot write to still runs.
  doubles::append(doubles::withSuffix(self, ".log"), line, static_cast<std::size_t>(len));
  while (!exists(stop)) nap();
  return 0;
}

}  // namespace

#ifdef _WIN32
int wmain() { return run(); }
#else
int main() { return run(); }
#endif
