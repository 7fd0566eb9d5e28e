// Text in the code pages of Windows.
#include <algorithm>
#include <iterator>
#include <optional>
#include <string>

#include "platform/code_page.h"
#include "platform/windows/win32.h"
#include "text/utf8.h"

namespace platform {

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

}  // namespace platform
