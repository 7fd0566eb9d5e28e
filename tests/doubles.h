// What the test doubles (idle.cc, recorder.cc, windows/tasklist.cc) share:
// their own path, to name the files beside them, appending to a log and, on
// Windows, the step from UTF-16 to a code page and the line that logs a call.
#ifndef SENTREL_TESTS_DOUBLES_H_
#define SENTREL_TESTS_DOUBLES_H_

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <unistd.h>
#endif

#include <cstddef>
#include <string>
#include <string_view>

namespace doubles {

#ifdef _WIN32
using Path = std::wstring;

// `s` in the code page `codePage` (CP_UTF8, 936, 850, ...). A character that
// code page lacks is '?', never a look-alike of its best fit, which could make
// one name read as another.
inline std::string encode(std::wstring_view s, UINT codePage) {
  DWORD flags = codePage == CP_UTF8 ? 0 : WC_NO_BEST_FIT_CHARS;
  int n = WideCharToMultiByte(codePage, flags, s.data(), static_cast<int>(s.size()), nullptr, 0,
                              nullptr, nullptr);
  std::string out(static_cast<std::size_t>(n > 0 ? n : 0), '\0');
  if (n > 0)
    WideCharToMultiByte(codePage, flags, s.data(), static_cast<int>(s.size()), out.data(), n,
                        nullptr, nullptr);
  return out;
}

inline bool ownPath(Path* path) {
  wchar_t self[MAX_PATH * 2];
  DWORD n = GetModuleFileNameW(nullptr, self, MAX_PATH * 2);
  if (n == 0 || n >= MAX_PATH * 2) return false;
  *path = self;
  return true;
}

// The line that logs a call, in UTF-8:
//
//   <own path> TAB <arg1><arg2>... TAB <command line> LF
//
// the arguments as the program got them, then the raw command line exactly
// as GetCommandLineW() gives it, which shows the quoting before any parser
// has split it.
inline std::string callLine(const Path& self, int argc, wchar_t** argv) {
  std::string line = encode(self, CP_UTF8) + "\t";
  for (int i = 1; i < argc; ++i) line.append("<").append(encode(argv[i], CP_UTF8)).append(">");
  return line.append("\t").append(encode(GetCommandLineW(), CP_UTF8)).append("\n");
}

// One write under a lock of the whole file, so that copies running at once
// never mix their lines: Wine appends by finding the end and writing there,
// two steps, so that two copies appending at once could write at the same
// place, one over the other.
inline bool append(const Path& path, const char* text, std::size_t size) {
  HANDLE h = CreateFileW(path.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE,
                         nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return false;
  OVERLAPPED whole{};
  BOOL ok = LockFileEx(h, LOCKFILE_EXCLUSIVE_LOCK, 0, MAXDWORD, MAXDWORD, &whole);
  DWORD written = 0;
  if (ok) {
    ok = WriteFile(h, text, static_cast<DWORD>(size), &written, nullptr);
    UnlockFileEx(h, 0, MAXDWORD, MAXDWORD, &whole);
  }
  CloseHandle(h);
  return ok && written == size;
}
#else
using Path = std::string;

inline bool ownPath(Path* path) {
  char self[4096];
  ssize_t n = readlink("/proc/self/exe", self, sizeof self);
  if (n <= 0 || static_cast<std::size_t>(n) >= sizeof self) return false;
  path->assign(self, static_cast<std::size_t>(n));
  return true;
}

// One write, so that copies running at once never mix their lines.
inline bool append(const Path& path, const char* text, std::size_t size) {
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  if (fd < 0) return false;
  bool ok = write(fd, text, size) == static_cast<ssize_t>(size);
  close(fd);
  return ok;
}
#endif

// `path` with an ASCII suffix.
inline Path withSuffix(const Path& path, const char* suffix) {
  Path out = path;
  for (; *suffix; ++suffix) out.push_back(static_cast<Path::value_type>(*suffix));
  return out;
}

}  // namespace doubles

#endif  // SENTREL_TESTS_DOUBLES_H_
