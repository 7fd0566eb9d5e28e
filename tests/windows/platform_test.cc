// The Win32 backend under Wine, with the unit tests: files, the clock, command
// lines and code pages.
#include <gtest/gtest.h>
#include <windows.h>

#include "platform/clock.h"
#include "platform/code_page.h"
#include "platform/commands.h"
#include "platform/files.h"
// After windows.h, which it needs.
#include <shellapi.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/command_rules.h"
#include "platform/command_rules_test_util.h"
#include "platform/subprocess.h"

namespace {

// A fresh directory that is the working directory while the test runs.
struct ScratchDir {
  ScratchDir() {
    wchar_t temp[MAX_PATH];
    GetTempPathW(MAX_PATH, temp);
    Old.resize(MAX_PATH);
    Old.resize(GetCurrentDirectoryW(MAX_PATH, Old.data()));
    Path = std::wstring(temp) + L"sentrel-test-" + std::to_wstring(GetCurrentProcessId());
    CreateDirectoryW(Path.c_str(), nullptr);
    SetCurrentDirectoryW(Path.c_str());
  }
  ~ScratchDir() {
    SetCurrentDirectoryW(Old.c_str());
    std::wstring cmd = L"cmd /c rd /s /q \"" + Path + L"\"";
    _wsystem(cmd.c_str());
  }
  std::wstring Old;
  std::wstring Path;
};

std::string readAll(const char* name) {
  platform::InputFile f = platform::openForRead(name);
  std::string out;
  char buf[7];  // small, so that reading takes several calls
  long n = 0;
  while ((n = platform::readSome(f, buf, sizeof buf)) > 0)
    out.append(buf, static_cast<std::size_t>(n));
  platform::closeFile(f);
  return n < 0 ? "<error>" : out;
}

TEST(Win32Files, StatusTellsMissingApart) {
  ScratchDir dir;
  ASSERT_TRUE(CreateDirectoryW(L"folder", nullptr));
  ASSERT_EQ(platform::writeNewFile("file.txt", "x"), platform::WriteResult::Written);
  struct Case {
    const char* Name;
    platform::FileStatus Want;
  } cases[] = {
      {"file.txt", platform::FileStatus::Exists},
      {"folder", platform::FileStatus::Exists},
      {"none.txt", platform::FileStatus::Missing},             // file not found
      {"no-folder\\none.txt", platform::FileStatus::Missing},  // path not found
      {"\xE4\xBB\xBB\xE5\x8A\xA1.txt", platform::FileStatus::Missing},
  };
  for (const Case& c : cases) EXPECT_EQ(platform::fileStatus(c.Name), c.Want) << c.Name;
}

TEST(Win32Files, WriteThenRead) {
  ScratchDir dir;
  const std::string bytes = "# \xE4\xBB\xBB\xE5\x8A\xA1\nline two\r\nno bom, no CR added\n";
  // Non-ASCII names reach the system as UTF-16.
  const char* name = "\xE4\xBB\xBB\xE5\x8A\xA1.txt";
  ASSERT_EQ(platform::writeNewFile(name, bytes), platform::WriteResult::Written);
  EXPECT_EQ(platform::fileStatus(name), platform::FileStatus::Exists);
  EXPECT_EQ(readAll(name), bytes);
  // Written again: emptied first, not appended to.
  ASSERT_EQ(platform::writeNewFile(name, "short"), platform::WriteResult::Written);
  EXPECT_EQ(readAll(name), "short");
  EXPECT_EQ(GetFileAttributesW(L"\u4EFB\u52A1.txt") & FILE_ATTRIBUTE_READONLY, 0u);
  platform::removeFile(name);
  EXPECT_EQ(platform::fileStatus(name), platform::FileStatus::Missing);
}

TEST(Win32Files, FailuresAreNeutral) {
  ScratchDir dir;
  ASSERT_TRUE(CreateDirectoryW(L"folder", nullptr));
  EXPECT_EQ(platform::writeNewFile("no-folder\\a.txt", "x"), platform::WriteResult::NotCreated);
  EXPECT_EQ(platform::writeNewFile("folder", "x"), platform::WriteResult::NotCreated);
  EXPECT_FALSE(platform::isOpen(platform::openForRead("none.txt")));
  // A directory either does not open or fails its first read: no bytes.
  platform::InputFile f = platform::openForRead("folder");
  if (platform::isOpen(f)) {
    char buf[16];
    EXPECT_EQ(platform::readSome(f, buf, sizeof buf), -1);
    platform::closeFile(f);
  }
}

TEST(Win32Files, OthersMayReadAndWriteButNotDelete) {
  ScratchDir dir;
  ASSERT_EQ(platform::writeNewFile("shared.txt", "abc"), platform::WriteResult::Written);
  platform::InputFile f = platform::openForRead("shared.txt");
  ASSERT_TRUE(platform::isOpen(f));
  HANDLE other = CreateFileW(L"shared.txt", GENERIC_READ | GENERIC_WRITE,
                             FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                             OPEN_EXISTING, 0, nullptr);
  EXPECT_NE(other, INVALID_HANDLE_VALUE);
  if (other != INVALID_HANDLE_VALUE) CloseHandle(other);
  EXPECT_FALSE(DeleteFileW(L"shared.txt"));
  platform::closeFile(f);
}

}  // namespace

namespace {

// The zone comes from GetTimeZoneInformation, so the time of day must match
// the system's own local time. (The stage runs this in a zone east of UTC with
// no daylight saving, where a wrong bias would show.)
TEST(Win32Clock, LocalTimeOfDayMatchesSystem) {
  for (int attempt = 0; attempt < 100; ++attempt) {
    SYSTEMTIME before, after;
    GetLocalTime(&before);
    platform::TimeOfDay t = platform::localTimeOfDay();
    GetLocalTime(&after);
    if (before.wHour != after.wHour || before.wMinute != after.wMinute ||
        before.wSecond != after.wSecond)
      continue;  // a second boundary fell in between: sample again
    EXPECT_EQ(t.Hour, before.wHour);
    EXPECT_EQ(t.Minute, before.wMinute);
    EXPECT_EQ(t.Second, before.wSecond);
    return;
  }
  FAIL() << "the clock never held still for a sample";
}

// The command-line encoder checked against the system's own parser, so that a
// mistake shared by the encoder and the test's hand-written parser cannot
// pass.
std::wstring wide(const std::string& utf8) {
  int n = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
  std::wstring out(static_cast<std::size_t>(n), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), out.data(), n);
  return out;
}

void expectSystemReadsBack(const std::vector<std::string>& args) {
  std::string line = platform::buildCommandLine("prog", args);
  int argc = 0;
  LPWSTR* argv = CommandLineToArgvW(wide(line).c_str(), &argc);
  ASSERT_NE(argv, nullptr) << line;
  std::vector<std::wstring> got(argv, argv + argc);
  LocalFree(argv);
  std::vector<std::wstring> want = {L"prog"};
  for (const std::string& a : args) want.push_back(wide(a));
  EXPECT_EQ(got, want) << "command line: " << line;
}

TEST(Win32CommandLine, SystemParserReadsBackEveryArgument) {
  for (const std::vector<std::string>& args : platform::quotingCases()) {
    expectSystemReadsBack(args);
    if (HasFailure()) return;
  }
}

// Lines as an editor saves them in a code page, converted through that code
// page whatever the system's own is.
TEST(Win32CodePage, LinesConvertThroughTheCodePageAsked) {
  struct Case {
    const char* Label;
    unsigned CodePage;
    std::string In;
    std::optional<std::string> Want;
  };
  const Case cases[] = {
      {"GBK path", 936, "EncG | G.exe | C:\\Enc\\\xB3\xCC\xD0\xF2\\G.exe | 2s",
       "EncG | G.exe | C:\\Enc\\程序\\G.exe | 2s"},
      {"GBK name", 936, "GBK\xCA\xD8\xBB\xA4", "GBK守护"},
      {"GBK: UTF-8 bytes are GBK too", 936,
       "\xC3\x9C"
       "bung \xB3\xCC",
       "脺bung 程"},
      {"GBK: a lead byte at the end", 936,
       "\xC3\x9C"
       "bung \xDC",
       std::nullopt},
      {"GBK: a lead byte before a blank", 936, "\xB3\xCC \xB3 x", std::nullopt},
      {"Windows-1252 path", 1252,
       "C:\\\xDC"
       "bung\\x.exe",
       "C:\\Übung\\x.exe"},
      {"Windows-1252 mixed with UTF-8", 1252,
       "\xC3\x9C"
       "bung \xDC"
       "bung",
       "Ãœbung Übung"},
      {"Windows-1252 euro and no-break space", 1252, "\x80\xA0", "€\u00A0"},
      {"ASCII", 1252, "a | b | c | 1s", "a | b | c | 1s"},
      {"empty", 936, "", ""},
      {"UTF-8 code page", 65001, "C:\\程序", "C:\\程序"},
      {"UTF-8 code page: a byte that is not UTF-8", 65001, "C:\\\xDC", std::nullopt},
  };
  for (const Case& c : cases)
    EXPECT_EQ(platform::codePageToUtf8(c.CodePage, c.In), c.Want) << c.Label;
}

TEST(Win32CodePage, AnsiIsTheSystemCodePage) {
  for (std::string in : {"C:\\\xDC\\x", "\xB3\xCC\xD0\xF2", "plain"})
    EXPECT_EQ(platform::ansiToUtf8(in), platform::codePageToUtf8(GetACP(), in)) << in;
}

// Stand-ins for MultiByteToWideChar, as the decoder calls it (with
// MB_ERR_INVALID_CHARS), for what Wine cannot show.

// GB18030 (54936), which Wine does not know: GBK's pairs, through the
// system's 936, and the four-byte characters outside the BMP, numbered on
// from 0x90308130 for U+10000. Any other bytes are no character, and fail
// the call.
std::optional<std::wstring> gb18030Units(std::string_view bytes) {
  std::wstring out;
  auto at = [bytes](std::size_t i) {
    return static_cast<unsigned>(static_cast<unsigned char>(bytes[i]));
  };
  auto digit = [&at](std::size_t i) { return at(i) >= 0x30 && at(i) <= 0x39; };
  for (std::size_t i = 0; i < bytes.size();) {
    if (at(i) < 0x80) {
      out += static_cast<wchar_t>(at(i++));
    } else if (i + 3 < bytes.size() && at(i) >= 0x90 && at(i) <= 0xE3 && digit(i + 1) &&
               at(i + 2) >= 0x81 && at(i + 2) <= 0xFE && digit(i + 3)) {
      unsigned c = (((at(i) - 0x90) * 10 + at(i + 1) - 0x30) * 126 + at(i + 2) - 0x81) * 10 +
                   at(i + 3) - 0x30;  // past U+10000
      if (c > 0xFFFFF) return std::nullopt;
      out += static_cast<wchar_t>(0xD800 + (c >> 10));
      out += static_cast<wchar_t>(0xDC00 + (c & 0x3FF));
      i += 4;
    } else {
      wchar_t pair[2];
      if (i + 1 >= bytes.size() || digit(i + 1) ||
          MultiByteToWideChar(936, MB_ERR_INVALID_CHARS, bytes.data() + i, 2, pair, 2) != 1)
        return std::nullopt;
      out += pair[0];
      i += 2;
    }
  }
  return out;
}

int gb18030(unsigned, unsigned long flags, const char* bytes, int size, wchar_t* units, int room) {
  std::optional<std::wstring> out = gb18030Units(std::string_view(bytes, size));
  if (!out || flags != MB_ERR_INVALID_CHARS) {
    SetLastError(out ? ERROR_INVALID_FLAGS : ERROR_NO_UNICODE_TRANSLATION);
    return 0;
  }
  int n = static_cast<int>(out->size());
  if (units == nullptr) return n;
  if (room < n) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return 0;
  }
  std::copy(out->begin(), out->end(), units);
  return n;
}

// A code page that takes no flags, as Windows' 42 (Symbol) and 50220 do:
// every call fails, saying nothing of the bytes.
int refusesFlags(unsigned, unsigned long, const char*, int, wchar_t*, int) {
  SetLastError(ERROR_INVALID_FLAGS);
  return 0;
}

// Output in a code page, decoded piece by piece: bad bytes become U+FFFD,
// never the character Windows would put in their place, and any cut gives
// the whole text's decoding.
TEST(Win32CodePage, PiecesDecodeThroughTheCodePage) {
#define R "\xEF\xBF\xBD"
  // GB18030 as the system reads it: Windows from Vista on knows it; Wine 8
  // does not, and a call that fails so reads the text as ASCII.
  CPINFO info;
  const bool systemKnowsGb18030 = GetCPInfo(54936, &info) != 0;
  struct Case {
    const char* Label;
    unsigned CodePage;
    std::string In;
    std::string Want;
    platform::MultiByteConverter Convert;  // nullptr: the system's
  };
  const Case cases[] = {
      {"437", 437,
       "\x9A"
       "bung \xC4",
       "Übung ─", nullptr},
      {"850", 850,
       "Sm\x9Brrebr\x9B"
       "d",
       "Smørrebrød", nullptr},
      {"866, every byte a character", 866, "\x8F\xE0\xAE\xFF", "Про\u00A0", nullptr},
      {"932 pairs with ASCII trails", 932,
       "\x83"
       "e\x83X\x83g.exe",
       "テスト.exe", nullptr},
      {"932 trail that is also a lead", 932, "\x81\x81\x81", "＝" R, nullptr},
      {"932 lead at the very end", 932, "a\x83", "a" R, nullptr},
      {"932 lead before a blank", 932, "\x81 x", R " x", nullptr},
      {"932 lead before 0x7F, which cannot trail", 932,
       "\x81\x7F\x83"
       "e",
       R "\x7Fテ", nullptr},
      {"949", 949, "\xB8\xDE\xB8\xF0\xC0\xE5", "메모장", nullptr},
      {"949 lead at the very end", 949, "\xB8\xDE\xB8", "메" R, nullptr},
      {"a code page the system lacks keeps ASCII", 12345,
       "a\x83"
       "b",
       "a" R "b", nullptr},
      {"Symbol (42), which takes no flags, keeps ASCII", 42,
       "a\x83"
       "b",
       "a" R "b", nullptr},
      {"a code page that will not decode keeps ASCII", 932,
       "\x83"
       "e.exe \x83",
       R "e.exe " R, refusesFlags},
      {"GB18030 as the system reads it", 54936, "a\x81\x30\x81\x30\xBC\xC7",
       systemKnowsGb18030 ? "a\u0080记" : "a" R "0" R "0" R R, nullptr},
      {"GB18030 four bytes and pairs", 54936,
       "\x95\x32\x82\x36\xBC\xC7\x94\x39\xFC\x36"
       ".exe",
       "\U00020000记\U0001F600.exe", gb18030},
      {"GB18030 four bytes cut short at the very end", 54936, "a\x95\x32\x82", "a" R "2" R,
       gb18030},
      {"GB18030 lead and digit before a byte that leads nothing", 54936,
       "\x95\x32"
       "AB\xBC\xC7",
       R "2AB记", gb18030},
      {"GB18030 lead before 0x7F, which cannot trail", 54936, "\x81\x7F\xBC\xC7", R "\x7F记",
       gb18030},
      {"empty", 932, "", "", nullptr},
  };
  for (const Case& c : cases) {
    auto decode = [&c](platform::CodePageStream& stream, std::string_view piece, bool last) {
      return c.Convert ? platform::codePageToUtf8Piece(c.CodePage, stream, piece, last, c.Convert)
                       : platform::codePageToUtf8Piece(c.CodePage, stream, piece, last);
    };
    platform::CodePageStream whole;
    EXPECT_EQ(decode(whole, c.In, true), c.Want) << c.Label;
    for (std::size_t cut = 0; cut <= c.In.size(); ++cut) {
      platform::CodePageStream stream;
      std::string out = decode(stream, c.In.substr(0, cut), false);
      EXPECT_LE(stream.Pending.size(), 3u) << c.Label << ", cut at " << cut;
      out += decode(stream, c.In.substr(cut), true);
      EXPECT_EQ(out, c.Want) << c.Label << ", cut at " << cut;
    }
    platform::CodePageStream stream;
    std::string out;
    for (char b : c.In) out += decode(stream, std::string_view(&b, 1), false);
    out += decode(stream, "", true);
    EXPECT_EQ(out, c.Want) << c.Label << ", byte by byte";
  }
#undef R
}

// HKCU\Console's CodePage value, set for this test and put back as it was.
struct ConsoleCodePageValue {
  ConsoleCodePageValue() {
    DWORD size = sizeof Saved;
    Had = RegGetValueW(HKEY_CURRENT_USER, L"Console", L"CodePage", RRF_RT_REG_DWORD, nullptr,
                       &Saved, &size) == ERROR_SUCCESS;
  }
  ~ConsoleCodePageValue() {
    if (Had)
      setDword(Saved);
    else
      remove();
  }
  static bool setDword(DWORD value) {
    return RegSetKeyValueW(HKEY_CURRENT_USER, L"Console", L"CodePage", REG_DWORD, &value,
                           sizeof value) == ERROR_SUCCESS;
  }
  static bool setString(const wchar_t* value) {
    return RegSetKeyValueW(HKEY_CURRENT_USER, L"Console", L"CodePage", REG_SZ, value,
                           static_cast<DWORD>((wcslen(value) + 1) * sizeof(wchar_t))) ==
           ERROR_SUCCESS;
  }
  static void remove() { RegDeleteKeyValueW(HKEY_CURRENT_USER, L"Console", L"CodePage"); }
  bool Had = false;
  DWORD Saved = 0;
};

// Without a console, a child's console starts in HKCU\Console's CodePage
// where it is set, else in the OEM code page; with one, the child shares it.
TEST(Win32CodePage, ChildOutputCodePageWithoutAConsole) {
  ConsoleCodePageValue restore;
  const UINT console = GetConsoleOutputCP();  // 0: none, as the stage runs the tests
  const UINT none = console != 0 ? console : GetOEMCP();
  struct Case {
    const char* Label;
    std::function<bool()> Set;
    UINT Want;
  };
  const Case cases[] = {
      {"no value: the OEM code page",
       [] {
         ConsoleCodePageValue::remove();
         return true;
       },
       none},
      {"UTF-8 for every console", [] { return ConsoleCodePageValue::setDword(65001); },
       console != 0 ? console : 65001},
      {"936", [] { return ConsoleCodePageValue::setDword(936); }, console != 0 ? console : 936},
      {"0 names no code page", [] { return ConsoleCodePageValue::setDword(0); }, none},
      {"a string is no code page", [] { return ConsoleCodePageValue::setString(L"65001"); }, none},
  };
  for (const Case& c : cases) {
    ASSERT_TRUE(c.Set()) << c.Label;
    EXPECT_EQ(platform::childOutputCodePage(), c.Want) << c.Label;
  }
}

// A read that fails after the first piece of output: the output is cut
// there, so the run is no answer. The end of the pipe is no failure.
TEST(Win32Commands, ReadErrorIsNoAnswer) {
  struct Case {
    const char* Name;
    DWORD Error;
    platform::RunStatus Status;
  };
  const Case cases[] = {
      {"broken pipe: the end", ERROR_BROKEN_PIPE, platform::RunStatus::Ran},
      {"no memory", ERROR_NOT_ENOUGH_MEMORY, platform::RunStatus::NoResources},
      {"no system resources", ERROR_NO_SYSTEM_RESOURCES, platform::RunStatus::NoResources},
      {"invalid handle", ERROR_INVALID_HANDLE, platform::RunStatus::Abnormal},
      {"access denied", ERROR_ACCESS_DENIED, platform::RunStatus::Abnormal},
      {"operation aborted", ERROR_OPERATION_ABORTED, platform::RunStatus::Abnormal},
  };
  static DWORD error = 0;
  static int reads = 0;
  // One piece of 100 bytes, then the error.
  platform::PipeRead failing = [](std::intptr_t pipe, char* buf, std::size_t,
                                  unsigned long* err) -> long {
    if (reads++ == 0) return platform::systemRead(pipe, buf, 100, err);
    *err = error;
    return -1;
  };
  const std::string output(3000, 'o');
  for (const Case& c : cases) {
    HANDLE read = nullptr, write = nullptr;
    ASSERT_TRUE(CreatePipe(&read, &write, nullptr, 1 << 16));
    DWORD put = 0;
    ASSERT_TRUE(WriteFile(write, output.data(), static_cast<DWORD>(output.size()), &put, nullptr));
    CloseHandle(write);
    error = c.Error;
    reads = 0;
    std::string seen;
    platform::OutputReceiver receive = [&seen](std::string_view piece) { seen += piece; };
    EXPECT_EQ(platform::drain(reinterpret_cast<std::intptr_t>(read), &receive, failing), c.Status)
        << c.Name;
    EXPECT_EQ(seen.size(), 100u) << c.Name;
    CloseHandle(read);
  }
}

}  // namespace
