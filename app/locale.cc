#include "app/locale.h"

#include <string>

#include "platform/commands.h"
#include "text/lower.h"

bool isChineseCulture(std::string_view cultureOutput) {
  return text::toLowerUnicode(cultureOutput).find("zh-") != std::string::npos;
}

void detectLocale() {
  currLocale =
      isChineseCulture(platform::runAndCapture("powershell", {"Get-Culture"}).Output) ? zhCN : enUS;
}
