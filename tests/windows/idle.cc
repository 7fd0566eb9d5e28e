// A program to supervise under Wine. Each start appends a line to
// "<own path>.log"; it then runs until a file "<own path>.stop" exists, so a
// test can end every copy at a moment of its choosing.
#include <windows.h>

#include <cstdio>
#include <string>

int wmain() {
  wchar_t self[MAX_PATH * 2];
  DWORD n = GetModuleFileNameW(nullptr, self, MAX_PATH * 2);
  if (n == 0 || n >= MAX_PATH * 2) return 1;
  std::wstring log = std::wstring(self) + L".log";
  std::wstring stop = std::wstring(self) + L".stop";

  HANDLE h = CreateFileW(log.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                         OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h != INVALID_HANDLE_VALUE) {
    char line[32];
    int len = std::snprintf(line, sizeof line, "started %lu\n", GetCurrentProcessId());
    DWORD written = 0;
    WriteFile(h, line, static_cast<DWORD>(len), &written, nullptr);
    CloseHandle(h);
  }
  for (;;) {
    if (GetFileAttributesW(stop.c_str()) != INVALID_FILE_ATTRIBUTES) return 0;
    Sleep(100);
  }
}
