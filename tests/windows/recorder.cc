// Test double that stands in for any command (tasklist.exe, cmd.exe, ...):
// appends its own path, a tab and the command line it was given, exactly as
// GetCommandLineW() returns it, to the UTF-8 file named by RECORDER_LOG, then
// ends without output. When RECORDER_ARGV names a file too, it also appends
// there the arguments as the C runtime split them, as most programs see
// them: one a line, and an empty line after the last.
#include <windows.h>

#include <string>

namespace {

std::string toUtf8(const wchar_t* s) {
  int n = WideCharToMultiByte(CP_UTF8, 0, s, -1, nullptr, 0, nullptr, nullptr);
  if (n <= 1) return {};
  std::string out(static_cast<std::size_t>(n), '\0');
  WideCharToMultiByte(CP_UTF8, 0, s, -1, out.data(), n, nullptr, nullptr);
  out.pop_back();
  return out;
}

// Appends `text` in one write to the file named by the variable `name`, so
// that copies running at once never mix their records. Returns 0 when it is
// written or the variable names no file, 1 when the file cannot be opened.
int append(const wchar_t* name, const std::string& text) {
  wchar_t path[MAX_PATH * 2];
  DWORD n = GetEnvironmentVariableW(name, path, MAX_PATH * 2);
  if (n == 0 || n >= MAX_PATH * 2) return 0;
  HANDLE h = CreateFileW(path, FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                         OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return 1;
  DWORD written = 0;
  WriteFile(h, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
  CloseHandle(h);
  return 0;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  wchar_t self[MAX_PATH * 2];
  GetModuleFileNameW(nullptr, self, MAX_PATH * 2);
  std::string args;
  for (int i = 1; i < argc; ++i) args += toUtf8(argv[i]) + "\n";
  return append(L"RECORDER_LOG", toUtf8(self) + "\t" + toUtf8(GetCommandLineW()) + "\n") |
         append(L"RECORDER_ARGV", args + "\n");
}
