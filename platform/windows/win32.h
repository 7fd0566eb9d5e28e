// What both Windows backend files need: a lean <windows.h> and the steps
// between UTF-8 and UTF-16 at the Win32 boundary.
#ifndef SENTREL_PLATFORM_WINDOWS_WIN32_H_
#define SENTREL_PLATFORM_WINDOWS_WIN32_H_

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <string>
#include <string_view>

#include "text/utf8.h"

namespace platform {

// UTF-8 to the wide strings of the W calls; invalid bytes become U+FFFD.
inline std::wstring widen(std::string_view utf8) {
  std::u16string wide = text::utf8ToUtf16(utf8);
  return std::wstring(wide.begin(), wide.end());
}

// The wide strings of the W calls to UTF-8.
inline std::string narrow(std::wstring_view wide) {
  return text::utf16ToUtf8(
      std::u16string_view(reinterpret_cast<const char16_t*>(wide.data()), wide.size()));
}

// Writes everything unless a write fails (false); the rest is then lost.
bool writeAll(HANDLE h, std::string_view bytes);

}  // namespace platform

#endif  // SENTREL_PLATFORM_WINDOWS_WIN32_H_
