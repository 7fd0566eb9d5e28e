// Which consoles draw East Asian ambiguous characters (East_Asian_Width A:
// `·`, `“”`, `—`, `…`, `é`) two columns wide. Pure rules, kept apart from
// the system calls so they can be tested on any machine; the backends ask
// the system for the code page or the locale and hand it here.
#ifndef SENTREL_PLATFORM_CONSOLE_RULES_H_
#define SENTREL_PLATFORM_CONSOLE_RULES_H_

#include <string_view>

namespace platform {

// Windows: true for the console output code pages of Chinese, Japanese and
// Korean (932, 936, 949 and 950), in which the console draws ambiguous
// characters wide. Any other, 65001 and 54936 included, draws them narrow.
bool codePageDrawsAmbiguousWide(unsigned codePage);

// The locale in force for character types: the first of LC_ALL, LC_CTYPE
// and LANG that is set and not empty; empty when none is. A null pointer is
// a variable that is not set.
std::string_view characterLocale(const char* lcAll, const char* lcCtype, const char* lang);

// Linux: true when the locale's language is Chinese, Japanese or Korean
// (zh_CN.UTF-8, ja_JP, ko, ...), where terminals are set for CJK text and may
// draw ambiguous characters wide. A count too high only ends a drawing early;
// one too low wraps it.
bool localeDrawsAmbiguousWide(std::string_view locale);

}  // namespace platform

#endif  // SENTREL_PLATFORM_CONSOLE_RULES_H_
