// Console, files and clock on Windows. Names and console text are UTF-8 in
// the program and UTF-16 at the Win32 calls.
#include <algorithm>
#include <iterator>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "platform/code_page.h"
#include "platform/console.h"
#include "platform/console_rules.h"
#include "platform/dacl_rules.h"
#include "platform/files.h"
#include "platform/platform.h"
#include "platform/processes.h"
#include "platform/threads.h"
#include "platform/trust.h"
#include "platform/windows/win32.h"
#include "text/utf8.h"

// After <windows.h>, which they need.
#include <aclapi.h>
#include <sddl.h>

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

namespace {

// The system's own words for `code`, or "error N" where it has none.
std::string systemMessage(DWORD code) {
  wchar_t buf[512];
  DWORD n = FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                           code, 0, buf, static_cast<DWORD>(std::size(buf)), nullptr);
  while (n > 0 && (buf[n - 1] == L'\r' || buf[n - 1] == L'\n' || buf[n - 1] == L' ')) --n;
  if (n == 0) return "error " + std::to_string(code);
  return narrow(std::wstring_view(buf, n));
}

std::string sidString(PSID sid) {
  LPWSTR text = nullptr;
  if (!ConvertSidToStringSidW(sid, &text)) return {};
  std::string s = narrow(text);
  LocalFree(text);
  return s;
}

// The user this process runs as, and whether it runs with more rights than
// that user's own: elevated, or as SYSTEM. Nothing when the token cannot be
// read.
struct Runner {
  std::string Sid;
  bool Elevated = false;
};

std::optional<Runner> runner(DWORD& error) {
  HANDLE token = nullptr;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) {
    error = GetLastError();
    return std::nullopt;
  }
  std::optional<Runner> found;
  TOKEN_ELEVATION elevation = {};
  union {
    TOKEN_USER User;
    BYTE Bytes[sizeof(TOKEN_USER) + SECURITY_MAX_SID_SIZE];
  } user;
  DWORD size = 0;
  if (GetTokenInformation(token, TokenElevation, &elevation, sizeof elevation, &size) &&
      GetTokenInformation(token, TokenUser, &user, sizeof user, &size)) {
    found = Runner{
        sidString(user.User.User.Sid),
        elevation.TokenIsElevated != 0 || IsWellKnownSid(user.User.User.Sid, WinLocalSystemSid)};
    if (found->Sid.empty()) {
      error = GetLastError();
      found.reset();
    }
  } else {
    error = GetLastError();
  }
  CloseHandle(token);
  return found;
}

// The access list of an open file or folder, as the rule reads it; the
// system's error code when it cannot be read.
DWORD readDacl(HANDLE h, Dacl& dacl) {
  PACL list = nullptr;
  PSECURITY_DESCRIPTOR sd = nullptr;
  DWORD error = GetSecurityInfo(h, SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr,
                                &list, nullptr, &sd);
  if (error != ERROR_SUCCESS) return error;
  dacl.reset();
  if (list != nullptr) {
    dacl.emplace();
    for (DWORD i = 0; i < list->AceCount; ++i) {
      void* ace = nullptr;
      if (!GetAce(list, i, &ace)) {
        error = GetLastError();
        break;
      }
      auto* header = static_cast<ACE_HEADER*>(ace);
      AclEntry entry;
      entry.Flags = header->AceFlags;
      switch (header->AceType) {
        // A callback entry allows on a condition, which may hold.
        case ACCESS_ALLOWED_ACE_TYPE:
        case ACCESS_ALLOWED_CALLBACK_ACE_TYPE:
          entry.Type = AclEntry::Kind::Allow;
          break;
        case ACCESS_DENIED_ACE_TYPE:
        case ACCESS_DENIED_CALLBACK_ACE_TYPE:
          entry.Type = AclEntry::Kind::Deny;
          break;
        default:
          entry.Type = AclEntry::Kind::Other;
          break;
      }
      if (entry.Type != AclEntry::Kind::Other) {
        // Allow, deny and their callback forms share this layout.
        auto* body = static_cast<ACCESS_ALLOWED_ACE*>(ace);
        entry.Mask = body->Mask;
        entry.Sid = sidString(&body->SidStart);
        if (entry.Sid.empty()) {
          error = GetLastError();
          break;
        }
      }
      dacl->push_back(std::move(entry));
    }
  }
  LocalFree(sd);
  return error;
}

// "\\?\C:\dir" as "C:\dir", "\\?\UNC\host\share" as "\\host\share".
std::wstring shownPath(std::wstring_view final) {
  if (final.starts_with(L"\\\\?\\UNC\\")) return L"\\" + std::wstring(final.substr(8));
  if (final.starts_with(L"\\\\?\\")) return std::wstring(final.substr(4));
  return std::wstring(final);
}

// Where the folder above `path` (in the \\?\ form) ends, or npos when `path`
// is the root of its drive or share.
std::size_t parentEnd(std::wstring_view path) {
  // The root keeps its backslash: "\\?\C:\", "\\?\UNC\host\share\".
  std::size_t rootEnd = 0;
  if (path.starts_with(L"\\\\?\\UNC\\")) {
    rootEnd = path.find(L'\\', 8);
    if (rootEnd != std::wstring_view::npos) rootEnd = path.find(L'\\', rootEnd + 1);
    if (rootEnd == std::wstring_view::npos) return std::wstring_view::npos;
  } else {
    rootEnd = path.find(L'\\', 4);
    if (rootEnd == std::wstring_view::npos) return std::wstring_view::npos;
  }
  std::wstring_view rest = path;
  while (rest.size() > rootEnd + 1 && rest.back() == L'\\') rest.remove_suffix(1);
  std::size_t slash = rest.rfind(L'\\');
  if (slash == std::wstring_view::npos || rest.size() <= rootEnd + 1)
    return std::wstring_view::npos;
  return slash <= rootEnd ? rootEnd + 1 : slash;
}

FileTrust unchecked(std::wstring_view path, DWORD error) {
  FileTrust t;
  t.Fault = TrustFault::Unchecked;
  t.Path = narrow(shownPath(path));
  t.Error = systemMessage(error);
  return t;
}

}  // namespace

FileTrust fileTrust(const char* name, InputFile file) {
  DWORD error = ERROR_SUCCESS;
  std::optional<Runner> self = runner(error);
  if (!self) return unchecked(widen(name), error);
  // Without more rights than its user's, Sentrel starts nothing that user
  // could not start.
  if (!self->Elevated) return {};

  HANDLE h = reinterpret_cast<HANDLE>(file.Handle);
  std::wstring path(MAX_PATH, L'\0');
  for (;;) {
    DWORD n =
        GetFinalPathNameByHandleW(h, path.data(), static_cast<DWORD>(path.size()), VOLUME_NAME_DOS);
    if (n == 0) return unchecked(widen(name), GetLastError());
    bool fits = n < path.size();
    path.resize(n);
    if (fits) break;
  }

  // From the root down: a folder's rights pass to what it holds, so the
  // first one named is the one whose mending mends the rest.
  std::vector<std::wstring> paths = {path};
  for (std::size_t end; (end = parentEnd(paths.back())) != std::wstring::npos;)
    paths.push_back(paths.back().substr(0, end));
  for (std::size_t i = paths.size(); i-- > 0;) {
    const std::wstring& at = paths[i];
    Dacl dacl;
    if (i == 0) {
      error = readDacl(h, dacl);
    } else {
      HANDLE folder = CreateFileW(at.c_str(), READ_CONTROL,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                  OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
      if (folder == INVALID_HANDLE_VALUE) return unchecked(at, GetLastError());
      error = readDacl(folder, dacl);
      CloseHandle(folder);
    }
    if (error != ERROR_SUCCESS) return unchecked(at, error);
    if (std::optional<std::string> sid =
            otherWriter(dacl, i == 0 ? AclObject::File : AclObject::Folder, self->Sid)) {
      FileTrust t;
      t.Fault = TrustFault::WindowsRights;
      t.Path = narrow(shownPath(at));
      t.Account = std::move(*sid);
      return t;
    }
  }
  return {};
}

namespace {

int systemConvert(unsigned codePage, unsigned long flags, const char* bytes, int size,
                  wchar_t* units, int room) {
  return MultiByteToWideChar(codePage, flags, bytes, size, units, room);
}

enum class Decoding {
  Done,      // every byte stands for a character
  BadBytes,  // one at least stands for none (ERROR_NO_UNICODE_TRANSLATION)
  Failed,    // the system would not decode in this code page at all
};

// Appends what `bytes` stand for in `codePage`; on failure appends nothing.
// With MB_ERR_INVALID_CHARS a byte that is no character of the code page
// fails the call, where Windows would put a character of its own in its
// place, such as U+30FB in code page 932. Any other failure, such as
// ERROR_INVALID_FLAGS from a code page that takes no flags, says nothing of
// the bytes.
Decoding appendDecoded(std::wstring& wide, unsigned codePage, std::string_view bytes,
                       MultiByteConverter convert) {
  if (bytes.empty()) return Decoding::Done;
  if (bytes.size() > 0x7FFFFFFF) return Decoding::Failed;
  int size = static_cast<int>(bytes.size());
  int units = convert(codePage, MB_ERR_INVALID_CHARS, bytes.data(), size, nullptr, 0);
  if (units > 0) {
    std::size_t at = wide.size();
    wide.resize(at + static_cast<std::size_t>(units));
    if (convert(codePage, MB_ERR_INVALID_CHARS, bytes.data(), size, wide.data() + at, units) ==
        units)
      return Decoding::Done;
    wide.resize(at);
  }
  return GetLastError() == ERROR_NO_UNICODE_TRANSLATION ? Decoding::BadBytes : Decoding::Failed;
}

}  // namespace

std::optional<std::string> codePageToUtf8(unsigned codePage, std::string_view bytes) {
  std::wstring wide;
  if (appendDecoded(wide, codePage, bytes, systemConvert) != Decoding::Done) return std::nullopt;
  // A byte the code page's table maps to U+FFFD counts as no character too,
  // since no file name holds it.
  if (wide.find(L'\uFFFD') != std::wstring::npos) return std::nullopt;
  return narrow(wide);
}

std::optional<std::string> ansiToUtf8(std::string_view bytes) {
  return codePageToUtf8(GetACP(), bytes);
}

unsigned childOutputCodePage() {
  UINT console = GetConsoleOutputCP();  // 0 without a console
  if (console != 0) return console;
  // A console program started now gets a console of its own, which starts
  // in the code page set for every console under HKCU\Console, where one
  // is, and in the OEM code page otherwise.
  DWORD set = 0, size = sizeof set;
  if (RegGetValueW(HKEY_CURRENT_USER, L"Console", L"CodePage", RRF_RT_REG_DWORD, nullptr, &set,
                   &size) == ERROR_SUCCESS &&
      set != 0)
    return set;
  return GetOEMCP();
}

namespace {

constexpr unsigned kGb18030 = 54936;

// How the characters of a code page are cut from its bytes: one or two bytes
// each, a lead byte marking the pairs, or GB18030's one, two or four.
struct CodePageShape {
  bool Gb18030 = false;
  bool Lead[256] = {};
};

// False when the system does not know the code page or its characters are
// cut by rules other than these (UTF-8, UTF-7, the ISO-2022 ones).
bool findShape(unsigned codePage, CodePageShape& shape) {
  // Known by its number, since GetCPInfo says nothing of its four-byte
  // characters. Where the system has no table of it (Wine), the first call
  // fails, and the text is read as ASCII.
  if (codePage == kGb18030) {
    shape.Gb18030 = true;
    return true;
  }
  CPINFO info;
  if (!GetCPInfo(codePage, &info) || info.MaxCharSize > 2) return false;
  for (int i = 0; i + 1 < MAX_LEADBYTES && info.LeadByte[i] != 0; i += 2)
    for (unsigned b = info.LeadByte[i]; b <= info.LeadByte[i + 1]; ++b) shape.Lead[b] = true;
  return true;
}

// The bytes of the character that `bytes` (not empty) begins with, by its
// first bytes alone; 0 when they end before it would, and it might still
// be whole once the next piece comes.
std::size_t characterLength(const CodePageShape& shape, std::string_view bytes) {
  auto at = [&bytes](std::size_t i) { return static_cast<unsigned char>(bytes[i]); };
  if (shape.Gb18030) {
    // 0x81 to 0xFE leads a pair, or four bytes when a digit follows it.
    if (at(0) < 0x81 || at(0) == 0xFF) return 1;
    if (bytes.size() < 2) return 0;
    if (at(1) < 0x30 || at(1) > 0x39) return 2;
    return bytes.size() < 4 ? 0 : 4;
  }
  if (!shape.Lead[at(0)]) return 1;
  return bytes.size() < 2 ? 0 : 2;
}

}  // namespace

std::string codePageToUtf8Piece(unsigned codePage, CodePageStream& stream, std::string_view piece,
                                bool last) {
  return codePageToUtf8Piece(codePage, stream, piece, last, systemConvert);
}

std::string codePageToUtf8Piece(unsigned codePage, CodePageStream& stream, std::string_view piece,
                                bool last, MultiByteConverter convert) {
  CodePageShape shape;
  if (!findShape(codePage, shape)) return text::asciiToUtf8(piece);
  std::string joined = std::move(stream.Pending);
  joined.append(piece);
  std::string_view bytes = joined;

  // Characters are found from the start, since a trail byte may also be a
  // lead. When every one is valid, one call decodes them all, and only a
  // character cut short at the very end waits for the next piece.
  std::size_t whole = 0;
  while (whole < bytes.size()) {
    std::size_t size = characterLength(shape, bytes.substr(whole));
    if (size == 0) break;
    whole += size;
  }
  if (last) whole = bytes.size();
  std::wstring wide;
  Decoding decoding = appendDecoded(wide, codePage, bytes.substr(0, whole), convert);
  if (decoding == Decoding::Failed) {
    // The system would not decode this code page: ASCII, as for those not
    // decoded at all.
    stream.Pending.clear();
    return text::asciiToUtf8(bytes);
  }
  if (decoding == Decoding::BadBytes) {
    // Character by character. A lead byte that begins no character there is
    // one bad byte, and the byte after it is read afresh: the code page's own
    // rules of which bytes may trail are not to be had.
    whole = 0;
    while (whole < bytes.size()) {
      std::size_t size = characterLength(shape, bytes.substr(whole));
      if (size == 0 && !last) break;
      if (size > 1 &&
          appendDecoded(wide, codePage, bytes.substr(whole, size), convert) == Decoding::Done) {
        whole += size;
        continue;
      }
      if (size != 1 ||
          appendDecoded(wide, codePage, bytes.substr(whole, 1), convert) != Decoding::Done)
        wide += L'\uFFFD';
      whole += 1;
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

bool findProcessNamed(std::string_view,
                      const std::function<bool(std::string_view, const ProcessId&)>&,
                      std::optional<ProcessId>* found, std::string*) {
  found->reset();
  return false;
}

bool processNamedNow(const ProcessId&, std::string_view, std::string_view) { return false; }

}  // namespace platform
