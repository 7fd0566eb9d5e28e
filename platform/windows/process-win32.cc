// Setting up the process on Windows.
#include "platform/console.h"
#include "platform/platform.h"
#include "platform/windows/win32.h"

namespace platform {

namespace {

// Not declared by every MinGW-w64 header set, and WerSetFlags lives in
// kernel32 only from Vista on: looked up at run time, so the import table
// names nothing beyond kernel32.
constexpr DWORD kWerFaultReportingNoUi = 0x20;
using WerGetFlagsFn = HRESULT(WINAPI*)(HANDLE, PDWORD);
using WerSetFlagsFn = HRESULT(WINAPI*)(DWORD);

void suppressFaultReportingUi() {
  HMODULE kernel = GetModuleHandleW(L"kernel32.dll");
  if (kernel == nullptr) return;
  auto setFlags = reinterpret_cast<WerSetFlagsFn>(
      reinterpret_cast<void*>(GetProcAddress(kernel, "WerSetFlags")));
  if (setFlags == nullptr) return;
  auto getFlags = reinterpret_cast<WerGetFlagsFn>(
      reinterpret_cast<void*>(GetProcAddress(kernel, "WerGetFlags")));
  DWORD flags = 0;
  if (getFlags == nullptr || FAILED(getFlags(GetCurrentProcess(), &flags))) flags = 0;
  setFlags(flags | kWerFaultReportingNoUi);
}

}  // namespace

void initProcess() {
  // No message box of the system may wait for a click: not for us, and not
  // for the children, which inherit the error mode.
  SetErrorMode(GetErrorMode() | SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX |
               SEM_NOOPENFILEERRORBOX);
  suppressFaultReportingUi();

  classifyConsole();
}

}  // namespace platform
