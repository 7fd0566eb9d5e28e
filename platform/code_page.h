// Text in the code pages of Windows: the task file as editors save it, and
// what console programs print to a pipe.
// platform.h says what every header of this folder promises.
#ifndef SENTREL_PLATFORM_CODE_PAGE_H_
#define SENTREL_PLATFORM_CODE_PAGE_H_

#include <optional>
#include <string>
#include <string_view>

namespace platform {

// The UTF-8 form of `bytes` read as text in the system's ANSI code page
// (GetACP), which is what editors without a UTF-8 default save in; nullopt
// when they are not text in it: a byte or pair of bytes that stands for no
// character there, or one that would only become U+FFFD. POSIX: the bytes
// unchanged, since a Linux path is bytes. May throw std::bad_alloc.
std::optional<std::string> ansiToUtf8(std::string_view bytes);

#ifdef _WIN32
// The same through the Windows code page `codePage` (936, 1252, ...). May
// throw std::bad_alloc.
std::optional<std::string> codePageToUtf8(unsigned codePage, std::string_view bytes);
#endif

// The code page in which a console program started now writes to a pipe, as
// tasklist does: the console's output code page when this process has a
// console, since its children share it (a `chcp` there changes it); else the
// code page in which the console a child then gets of its own starts: the
// `CodePage` value under HKCU\Console where it is set (a common way to make
// every console UTF-8), the OEM code page otherwise. POSIX: 936, the code
// page the tasklist stand-in writes in.
unsigned childOutputCodePage();

// A text in a code page, decoded piece by piece as it arrives: the first
// bytes of a character at the end of a piece wait here for the rest.
struct CodePageStream {
  std::string Pending;  // at most three bytes
};

// The UTF-8 form of the next piece of a text in `codePage`: a code page of
// one or two bytes a character (437, 850, 866, 932, 949, ...), or GB18030
// (54936), of one, two or four. A byte that stands for no character there,
// or a lead byte before bytes with which it makes none, becomes U+FFFD
// alone, and the byte after it is read afresh. Pieces handed over in order,
// the final one with `last` set, give the same text however the whole was
// cut. A code page the system does not know or will not decode, or one with
// other rules (UTF-8, the ISO-2022 ones), is read by text::asciiToUtf8; so
// is every code page on POSIX, which has no tables of them. May throw
// std::bad_alloc.
std::string codePageToUtf8Piece(unsigned codePage, CodePageStream& stream, std::string_view piece,
                                bool last);

#ifdef _WIN32
// MultiByteToWideChar as codePageToUtf8Piece calls it: the system's, or in
// the tests one that fails as the system may.
using MultiByteConverter = int (*)(unsigned codePage, unsigned long flags, const char* bytes,
                                   int size, wchar_t* units, int room);
std::string codePageToUtf8Piece(unsigned codePage, CodePageStream& stream, std::string_view piece,
                                bool last, MultiByteConverter convert);
#endif

}  // namespace platform

#endif  // SENTREL_PLATFORM_CODE_PAGE_H_
