// Test double for `powershell Get-Culture`: prints the culture table that
// PowerShell prints, naming the culture in TEST_CULTURE (en-US when unset).
#include <windows.h>

#include <cstdio>

int wmain() {
  char culture[64] = "en-US";
  DWORD n = GetEnvironmentVariableA("TEST_CULTURE", culture, sizeof culture);
  if (n >= sizeof culture) culture[0] = '\0';
  std::printf(
      "\r\nLCID             Name             DisplayName\r\n"
      "----             ----             -----------\r\n"
      "2052             %-16s Test Culture\r\n\r\n\r\n",
      culture);
  return 0;
}
