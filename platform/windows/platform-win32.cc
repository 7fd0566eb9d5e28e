// Console, files and clock on Windows. Names and console text are UTF-8 in
// the program and UTF-16 at the Win32 calls.
#include <algorithm>
#include <iterator>
#include <memory>
#include <new>
#include <string>

#include "platform/console_rules.h"
#include "platform/platform.h"
#include "platform/windows/win32.h"
#include "text/utf8.h"

namespace platform {

namespace {

HANDLE stdoutHandle = INVALID_HANDLE_VALUE;
bool consoleOutput = false;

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

bool isConsole(HANDLE h) {
  // GetFileType fails on some console handles; GetConsoleMode decides.
  SetLastError(NO_ERROR);
  DWORD type = GetFileType(h);
  if (type != FILE_TYPE_UNKNOWN && type != FILE_TYPE_CHAR) return false;
  if (type == FILE_TYPE_UNKNOWN && GetLastError() == NO_ERROR) return false;
  DWORD mode = 0;
  return GetConsoleMode(h, &mode) != 0;
}

// Writes everything unless a write fails; the rest is then lost.
bool writeAll(HANDLE h, std::string_view bytes) {
  while (!bytes.empty()) {
    DWORD chunk = bytes.size() > 0x40000000 ? 0x40000000 : static_cast<DWORD>(bytes.size());
    DWORD written = 0;
    if (!WriteFile(h, bytes.data(), chunk, &written, nullptr) || written == 0) return false;
    bytes.remove_prefix(written);
  }
  return true;
}

SECURITY_ATTRIBUTES notInherited() {
  SECURITY_ATTRIBUTES sa = {};
  sa.nLength = sizeof sa;
  sa.lpSecurityDescriptor = nullptr;
  sa.bInheritHandle = FALSE;
  return sa;
}

}  // namespace

void initProcess() {
  // No message box of the system may wait for a click: not for us, and not
  // for the children, which inherit the error mode.
  SetErrorMode(GetErrorMode() | SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX |
               SEM_NOOPENFILEERRORBOX);
  suppressFaultReportingUi();

  stdoutHandle = GetStdHandle(STD_OUTPUT_HANDLE);
  consoleOutput =
      stdoutHandle != nullptr && stdoutHandle != INVALID_HANDLE_VALUE && isConsole(stdoutHandle);
}

bool stdoutIsConsole() { return consoleOutput; }

void writeConsole(std::string_view utf8) {
  std::u16string units = text::utf8ToUtf16(utf8);
  // Old consoles refuse very large writes; a batch never splits a pair.
  constexpr std::size_t kBatch = 8192;
  std::size_t done = 0;
  while (done < units.size()) {
    std::size_t n = std::min(kBatch, units.size() - done);
    if (n < units.size() - done && units[done + n - 1] >= 0xD800 && units[done + n - 1] <= 0xDBFF)
      --n;
    DWORD written = 0;
    if (!WriteConsoleW(stdoutHandle, reinterpret_cast<const wchar_t*>(units.data() + done),
                       static_cast<DWORD>(n), &written, nullptr) ||
        written == 0)
      return;
    done += written;
  }
}

void eraseToLineEnd() {
  // Counted in cells by the console itself: a double-width character takes
  // two, whatever its code.
  CONSOLE_SCREEN_BUFFER_INFO info;
  if (!GetConsoleScreenBufferInfo(stdoutHandle, &info)) return;
  int left = info.dwSize.X - info.dwCursorPosition.X;
  if (left <= 0) return;
  DWORD filled = 0;
  FillConsoleOutputCharacterW(stdoutHandle, L' ', static_cast<DWORD>(left), info.dwCursorPosition,
                              &filled);
}

std::optional<int> consoleColumns() {
  // The window: a buffer wider than it scrolls sideways, and a line as wide
  // as the buffer would run out of sight.
  CONSOLE_SCREEN_BUFFER_INFO info;
  if (!GetConsoleScreenBufferInfo(stdoutHandle, &info)) return std::nullopt;
  int columns = info.srWindow.Right - info.srWindow.Left + 1;
  if (columns <= 0) return std::nullopt;
  return columns;
}

bool consoleCanErase() { return true; }

text::WidthRules consoleWidthRules() {
  // Read at each drawing, as the width is: a `chcp` in this console counts.
  return text::WidthRules{codePageDrawsAmbiguousWide(GetConsoleOutputCP()), true};
}

void writeStdout(std::string_view bytes) { writeAll(stdoutHandle, bytes); }

FileStatus fileStatus(const char* name) {
  WIN32_FILE_ATTRIBUTE_DATA data;
  if (GetFileAttributesExW(widen(name).c_str(), GetFileExInfoStandard, &data))
    return FileStatus::Exists;
  switch (GetLastError()) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_BAD_NETPATH:
      return FileStatus::Missing;
    default:
      return FileStatus::Unknown;
  }
}

WriteResult writeNewFile(const char* name, std::string_view bytes) {
  SECURITY_ATTRIBUTES sa = notInherited();
  HANDLE h = CreateFileW(widen(name).c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                         &sa, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return WriteResult::NotCreated;
  bool ok = writeAll(h, bytes);
  if (!CloseHandle(h)) ok = false;
  return ok ? WriteResult::Written : WriteResult::Partial;
}

void removeFile(const char* name) { DeleteFileW(widen(name).c_str()); }

InputFile openForRead(const char* name) {
  // Without FILE_FLAG_BACKUP_SEMANTICS a directory does not open, which
  // leaves the caller with no tasks, as a failed first read would. Only a
  // file on disk is read: a pipe or a device could block or never end.
  SECURITY_ATTRIBUTES sa = notInherited();
  HANDLE h = CreateFileW(widen(name).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &sa,
                         OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return InputFile{};
  if (GetFileType(h) != FILE_TYPE_DISK) {
    CloseHandle(h);
    return InputFile{};
  }
  return InputFile{reinterpret_cast<std::intptr_t>(h)};
}

bool isOpen(InputFile file) { return file.Handle != -1; }

long readSome(InputFile file, char* buf, std::size_t size) {
  if (!isOpen(file)) return -1;
  DWORD chunk = size > 0x40000000 ? 0x40000000 : static_cast<DWORD>(size);
  DWORD got = 0;
  if (!::ReadFile(reinterpret_cast<HANDLE>(file.Handle), buf, chunk, &got, nullptr)) return -1;
  return static_cast<long>(got);
}

void closeFile(InputFile file) {
  if (isOpen(file)) CloseHandle(reinterpret_cast<HANDLE>(file.Handle));
}

std::optional<std::string> codePageToUtf8(unsigned codePage, std::string_view bytes) {
  if (bytes.empty()) return std::string();
  if (bytes.size() > 0x7FFFFFFF) return std::nullopt;
  int size = static_cast<int>(bytes.size());
  // With MB_ERR_INVALID_CHARS a byte that is no character of the code page
  // fails the call instead of becoming U+FFFD, which no file name holds.
  int units = MultiByteToWideChar(codePage, MB_ERR_INVALID_CHARS, bytes.data(), size, nullptr, 0);
  if (units <= 0) return std::nullopt;
  std::wstring wide(static_cast<std::size_t>(units), L'\0');
  if (MultiByteToWideChar(codePage, MB_ERR_INVALID_CHARS, bytes.data(), size, wide.data(), units) !=
      units)
    return std::nullopt;
  // A byte the code page's table maps to U+FFFD counts as no character too.
  if (wide.find(L'\uFFFD') != std::wstring::npos) return std::nullopt;
  return narrow(wide);
}

std::optional<std::string> ansiToUtf8(std::string_view bytes) {
  return codePageToUtf8(GetACP(), bytes);
}

unsigned childOutputCodePage() {
  UINT console = GetConsoleOutputCP();  // 0 without a console
  return console != 0 ? console : GetOEMCP();
}

namespace {

// Marks the bytes that lead a pair in `codePage`. False when the system does
// not know the code page or its characters take more than two bytes.
bool findLeadBytes(unsigned codePage, bool (&lead)[256]) {
  CPINFO info;
  if (!GetCPInfo(codePage, &info) || info.MaxCharSize > 2) return false;
  std::fill(std::begin(lead), std::end(lead), false);
  for (int i = 0; i + 1 < MAX_LEADBYTES && info.LeadByte[i] != 0; i += 2)
    for (unsigned b = info.LeadByte[i]; b <= info.LeadByte[i + 1]; ++b) lead[b] = true;
  return true;
}

// Appends what `bytes` stand for in `codePage`, or nothing and false when any
// of them stands for no character. Without MB_ERR_INVALID_CHARS Windows puts
// a character of its own in their place, such as U+30FB in code page 932.
bool appendDecoded(std::wstring& wide, unsigned codePage, std::string_view bytes) {
  if (bytes.empty()) return true;
  if (bytes.size() > 0x7FFFFFFF) return false;
  int size = static_cast<int>(bytes.size());
  int units = MultiByteToWideChar(codePage, MB_ERR_INVALID_CHARS, bytes.data(), size, nullptr, 0);
  if (units <= 0) return false;
  std::size_t at = wide.size();
  wide.resize(at + static_cast<std::size_t>(units));
  if (MultiByteToWideChar(codePage, MB_ERR_INVALID_CHARS, bytes.data(), size, wide.data() + at,
                          units) == units)
    return true;
  wide.resize(at);
  return false;
}

}  // namespace

std::string codePageToUtf8Piece(unsigned codePage, CodePageStream& stream, std::string_view piece,
                                bool last) {
  bool lead[256];
  if (!findLeadBytes(codePage, lead)) return text::asciiToUtf8(piece);
  std::string joined = std::move(stream.Pending);
  joined.append(piece);
  std::string_view bytes = joined;

  // Pairs are found from the start, since a trail byte may also be a lead.
  // When every character is valid, one call decodes them all, and only a
  // lead byte at the very end waits for the next piece.
  std::size_t whole = 0;
  while (whole < bytes.size()) {
    std::size_t size = lead[static_cast<unsigned char>(bytes[whole])] ? 2 : 1;
    if (whole + size > bytes.size()) break;
    whole += size;
  }
  if (last) whole = bytes.size();
  std::wstring wide;
  if (!appendDecoded(wide, codePage, bytes.substr(0, whole))) {
    // Else character by character. A lead byte whose pair stands for nothing
    // is one bad byte, and the byte after it is read afresh: the code page's
    // own rules of which bytes may trail are not to be had.
    whole = 0;
    while (whole < bytes.size()) {
      bool pair = lead[static_cast<unsigned char>(bytes[whole])];
      if (pair && whole + 1 == bytes.size() && !last) break;
      if (pair && whole + 1 < bytes.size() &&
          appendDecoded(wide, codePage, bytes.substr(whole, 2))) {
        whole += 2;
      } else {
        if (pair || !appendDecoded(wide, codePage, bytes.substr(whole, 1))) wide += L'\uFFFD';
        whole += 1;
      }
    }
  }
  stream.Pending.assign(bytes.substr(whole));
  return narrow(wide);
}

namespace {

struct Zone {
  TIME_ZONE_INFORMATION Info = {};
  bool Known = false;
};

// Taken once: a later change of the system's zone is not followed.
const Zone& systemZone() {
  static const Zone zone = [] {
    Zone z;
    z.Known = GetTimeZoneInformation(&z.Info) != TIME_ZONE_ID_INVALID;
    return z;
  }();
  return zone;
}

}  // namespace

TimeOfDay localTimeOfDay() {
  const Zone& zone = systemZone();
  SYSTEMTIME utc;
  GetSystemTime(&utc);
  SYSTEMTIME local = utc;
  if (zone.Known) {
    TIME_ZONE_INFORMATION info = zone.Info;
    if (!SystemTimeToTzSpecificLocalTime(&info, &utc, &local)) local = utc;
  }
  return TimeOfDay{local.wHour, local.wMinute, local.wSecond};
}

void sleepFor(std::int64_t ns) {
  if (ns <= 0) return;
  // Whole milliseconds, rounded up; Sleep takes at most a day at a time so
  // that no chunk comes near INFINITE.
  constexpr std::int64_t kDay = 24LL * 3600 * 1000;
  std::int64_t ms = ns / 1'000'000 + (ns % 1'000'000 != 0 ? 1 : 0);
  while (ms > 0) {
    std::int64_t chunk = ms > kDay ? kDay : ms;
    Sleep(static_cast<DWORD>(chunk));
    ms -= chunk;
  }
}

void waitForever() {
  for (;;) Sleep(INFINITE);
}

namespace {

// Reserved, not committed: a thread touches only the pages it uses.
constexpr SIZE_T kThreadStack = 256u << 10;

// The last edge of every thread: an exception that gets this far ends this
// thread alone.
DWORD WINAPI threadMain(LPVOID body) {
  std::unique_ptr<std::function<void()>> owned(static_cast<std::function<void()>*>(body));
  try {
    (*owned)();
  } catch (...) {
  }
  return 0;
}

}  // namespace

bool startThread(std::function<void()>& body) {
  // The block the thread takes exists before the thread does, and the body
  // moves in and, on failure, back out by swaps, which cannot throw.
  auto* owned = new (std::nothrow) std::function<void()>;
  if (owned == nullptr) return false;
  owned->swap(body);
  HANDLE thread = CreateThread(nullptr, kThreadStack, threadMain, owned,
                               STACK_SIZE_PARAM_IS_A_RESERVATION, nullptr);
  if (thread == nullptr) {
    owned->swap(body);
    delete owned;
    return false;
  }
  CloseHandle(thread);
  return true;
}

// Windows has no stand-in to skip: every check starts tasklist.
bool ownTasklistOnPath() { return false; }

bool listProcessesNamed(std::string_view,
                        const std::function<void(std::string_view, const ProcessId&)>&) {
  return false;
}

bool processNamedNow(const ProcessId&, std::string_view, std::string_view) { return false; }

}  // namespace platform
