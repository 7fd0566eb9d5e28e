#include "platform/console_rules.h"

namespace platform {

bool codePageDrawsAmbiguousWide(unsigned codePage) {
  switch (codePage) {
    case 932:  // Japanese, Shift JIS
    case 936:  // simplified Chinese, GBK
    case 949:  // Korean
    case 950:  // traditional Chinese, Big5
      return true;
    default:
      return false;
  }
}

std::string_view characterLocale(const char* lcAll, const char* lcCtype, const char* lang) {
  for (const char* value : {lcAll, lcCtype, lang})
    if (value != nullptr && *value != '\0') return value;
  return {};
}

bool localeDrawsAmbiguousWide(std::string_view locale) {
  // The language is what comes before the territory, the character set or
  // the modifier: "kok_IN" (Konkani) begins with "ko" but is not Korean.
  std::string_view language = locale.substr(0, locale.find_first_of("_.@"));
  return language == "zh" || language == "ja" || language == "ko";
}

}  // namespace platform
