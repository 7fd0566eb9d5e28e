// Test double for tasklist under Wine, whose own prints nothing. Understands
// what the probe asks: /NH, /FO CSV|TABLE and /FI "IMAGENAME eq NAME" (the
// name compared without regard to letter case). Lists the running processes
// from a snapshot, in the code page the real one writes in: its console's
// output code page (see outputCodePage). When
// TASKLIST_LOG is set, each call appends a line to that file as the recorder
// (tests/recorder.cc) does. When TASKLIST_CRASH holds an exit code in
// hexadecimal, it lists nothing and ends with that code: an NTSTATUS code
// (C0000005) as a tasklist that crashed would, with nothing printed; any
// other (1) as one that failed, with its error on standard error, as when
// its WMI repository is damaged.
#include <windows.h>
// After windows.h, which it needs.
#include <tlhelp32.h>

#include <cstdio>
#include <cwchar>
#include <string>
#include <vector>

#include "tests/doubles.h"

namespace {

bool equalNoCase(const std::wstring& a, const std::wstring& b) {
  return CompareStringOrdinal(a.c_str(), -1, b.c_str(), -1, TRUE) == CSTR_EQUAL;
}

void logCall(int argc, wchar_t** argv) {
  wchar_t log[MAX_PATH * 2];
  DWORD n = GetEnvironmentVariableW(L"TASKLIST_LOG", log, MAX_PATH * 2);
  doubles::Path self;
  if (n == 0 || n >= MAX_PATH * 2 || !doubles::ownPath(&self)) return;
  std::string line = doubles::callLine(self, argc, argv);
  doubles::append(log, line.data(), line.size());
}

// Started by a program without a console, the real one gets a console of
// its own, which Windows starts in the code page set under HKCU\Console as
// CodePage where one is, else in the OEM code page. Wine gives it no console
// then, so the double takes that code page itself.
UINT outputCodePage() {
  UINT console = GetConsoleOutputCP();  // 0 without a console
  if (console != 0) return console;
  DWORD set = 0, size = sizeof set;
  if (RegGetValueW(HKEY_CURRENT_USER, L"Console", L"CodePage", RRF_RT_REG_DWORD, nullptr, &set,
                   &size) == ERROR_SUCCESS &&
      set != 0)
    return set;
  return GetOEMCP();
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  logCall(argc, argv);
  wchar_t crash[16];
  DWORD n = GetEnvironmentVariableW(L"TASKLIST_CRASH", crash, 16);
  if (n > 0 && n < 16) {
    UINT code = static_cast<UINT>(wcstoul(crash, nullptr, 16));
    if (code < 0xC0000000) std::fputs("ERROR: Invalid class.\r\n", stderr);
    ExitProcess(code);
  }
  bool header = true, csv = false;
  std::wstring image;  // empty: every process
  for (int i = 1; i < argc; ++i) {
    std::wstring arg = argv[i];
    if (equalNoCase(arg, L"/NH")) {
      header = false;
    } else if (equalNoCase(arg, L"/FO") && i + 1 < argc) {
      csv = equalNoCase(argv[++i], L"CSV");
    } else if (equalNoCase(arg, L"/FI") && i + 1 < argc) {
      std::wstring filter = argv[++i];
      const std::wstring prefix = L"IMAGENAME eq ";
      if (filter.size() < prefix.size() || !equalNoCase(filter.substr(0, prefix.size()), prefix)) {
        std::fputs("ERROR: The search filter cannot be recognized.\r\n", stdout);
        return 1;
      }
      image = filter.substr(prefix.size());
    } else {
      std::fputs("ERROR: Invalid argument or option.\r\n", stdout);
      return 1;
    }
  }

  std::vector<PROCESSENTRY32W> found;
  HANDLE snap = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
  if (snap != INVALID_HANDLE_VALUE) {
    PROCESSENTRY32W entry = {};
    entry.dwSize = sizeof entry;
    for (BOOL more = Process32FirstW(snap, &entry); more; more = Process32NextW(snap, &entry))
      if (image.empty() || equalNoCase(entry.szExeFile, image)) found.push_back(entry);
    CloseHandle(snap);
  }

  const UINT codePage = outputCodePage();
  std::string out;
  if (found.empty()) {
    out = "INFO: No tasks are running which match the specified criteria.\r\n";
  } else {
    if (header && csv)
      out += "\"Image Name\",\"PID\",\"Session Name\",\"Session#\",\"Mem Usage\"\r\n";
    if (header && !csv)
      out +=
          "\r\nImage Name                     PID Session Name        Session#    Mem Usage\r\n"
          "========================= ======== ================ =========== ============\r\n";
    for (const PROCESSENTRY32W& p : found) {
      std::string name = doubles::encode(p.szExeFile, codePage);
      char line[512];
      if (csv)
        std::snprintf(line, sizeof line, "\"%s\",\"%lu\",\"Console\",\"1\",\"0 K\"\r\n",
                      name.c_str(), p.th32ProcessID);
      else  // the table cuts the image name to its column, as Windows does
        std::snprintf(line, sizeof line,
                      "%-25.25s %8lu Console                    1          0 K\r\n", name.c_str(),
                      p.th32ProcessID);
      out += line;
    }
  }
  std::fwrite(out.data(), 1, out.size(), stdout);
  return 0;
}
