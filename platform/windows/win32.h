// What both Windows backend files need: a lean <windows.h> and the UTF-8 to
// UTF-16 step at the Win32 boundary.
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

}  // namespace platform

#endif  // SENTREL_PLATFORM_WINDOWS_WIN32_H_
