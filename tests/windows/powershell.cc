// Test double for `powershell Get-Culture`: prints the culture table that
// PowerShell prints, naming the culture in TEST_CULTURE (en-US when unset).
// With TEST_FLOOD=N it first writes N bytes to standard error and N bytes of
// other lines to standard output, in turns, as a chatty command would.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <string>

int wmain() {
  char culture[64] = "en-US";
  DWORD n = GetEnvironmentVariableA("TEST_CULTURE", culture, sizeof culture);
  if (n >= sizeof culture) culture[0] = '\0';

  char flood[32] = "";
  GetEnvironmentVariableA("TEST_FLOOD", flood, sizeof flood);
  const std::string line(63, 'x');
  for (long left = std::atol(flood); left > 0; left -= 64) {
    std::fprintf(stderr, "%s\n", line.c_str());
    std::fprintf(stdout, "%s\n", line.c_str());
  }
  std::printf(
      "\r\nLCID             Name             DisplayName\r\n"
      "----             ----             -----------\r\n"
      "2052             %-16s Test Culture\r\n\r\n\r\n",
      culture);
  return 0;
}
