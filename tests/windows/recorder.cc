// Test double that stands in for any command (tasklist.exe, cmd.exe, ...):
// appends its own path, a tab and the command line it was given, exactly as
// GetCommandLineW() returns it, to the UTF-8 file named by RECORDER_LOG, then
// ends without output.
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

}  // namespace

int wmain() {
  wchar_t log[MAX_PATH * 2];
  DWORD n = GetEnvironmentVariableW(L"RECORDER_LOG", log, MAX_PATH * 2);
  if (n == 0 || n >= MAX_PATH * 2) return 0;
  wchar_t self[MAX_PATH * 2];
  GetModuleFileNameW(nullptr, self, MAX_PATH * 2);
  std::string line = toUtf8(self) + "\t" + toUtf8(GetCommandLineW()) + "\n";
  // Appends are whole lines even when several copies run at once.
  HANDLE h = CreateFileW(log, FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                         OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return 1;
  DWORD written = 0;
  WriteFile(h, line.data(), static_cast<DWORD>(line.size()), &written, nullptr);
  CloseHandle(h);
  return 0;
}
