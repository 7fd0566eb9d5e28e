// A program to supervise in the end-to-end tests, on Linux and under Wine.
// Each start appends "started <pid>" to "<own path>.log"; it then waits until
// it is killed or a file "<own path>.stop" exists, so a test can end every
// copy at a moment of its choosing.
#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <unistd.h>
#endif

#include <cstdio>
#include <string>

namespace {

#ifdef _WIN32
using Path = std::wstring;

bool ownPath(Path* path) {
  wchar_t self[MAX_PATH * 2];
  DWORD n = GetModuleFileNameW(nullptr, self, MAX_PATH * 2);
  if (n == 0 || n >= MAX_PATH * 2) return false;
  *path = self;
  return true;
}

// One write, so that copies starting at once never mix their lines.
void append(const Path& path, const char* text, int size) {
  HANDLE h = CreateFileW(path.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE,
                         nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return;
  DWORD written = 0;
  WriteFile(h, text, static_cast<DWORD>(size), &written, nullptr);
  CloseHandle(h);
}

bool exists(const Path& path) {
  return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

unsigned long ownId() { return GetCurrentProcessId(); }

void nap() { Sleep(100); }
#else
using Path = std::string;

bool ownPath(Path* path) {
  char self[4096];
  ssize_t n = readlink("/proc/self/exe", self, sizeof self);
  if (n <= 0 || static_cast<std::size_t>(n) >= sizeof self) return false;
  path->assign(self, static_cast<std::size_t>(n));
  return true;
}

void append(const Path& path, const char* text, int size) {
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  if (fd < 0) return;
  if (write(fd, text, static_cast<std::size_t>(size)) < 0) {
    // Nothing to do: a copy in a folder it cannot write to still runs.
  }
  close(fd);
}

bool exists(const Path& path) { return access(path.c_str(), F_OK) == 0; }

unsigned long ownId() { return static_cast<unsigned long>(getpid()); }

void nap() { usleep(100 * 1000); }
#endif

Path withSuffix(const Path& path, const char* suffix) {
  Path out = path;
  for (; *suffix; ++suffix) out.push_back(static_cast<Path::value_type>(*suffix));
  return out;
}

}  // namespace

int run() {
  Path self;
  if (!ownPath(&self)) return 1;
  const Path stop = withSuffix(self, ".stop");
  char line[32];
  int len = std::snprintf(line, sizeof line, "started %lu\n", ownId());
  append(withSuffix(self, ".log"), line, len);
  while (!exists(stop)) nap();
  return 0;
}

#ifdef _WIN32
int wmain() { return run(); }
#else
int main() { return run(); }
#endif
