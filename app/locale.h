// Language selection: the catalogue in force follows the system's culture.
// Both functions may throw std::bad_alloc.
#ifndef SENTREL_APP_LOCALE_H_
#define SENTREL_APP_LOCALE_H_

#include <string_view>

#include "console/catalogue.h"

// True when the culture command's output names a Chinese culture: "zh-" in
// any letter case, anywhere.
bool isChineseCulture(std::string_view cultureOutput);

// Asks `powershell Get-Culture` and sets currLocale; English when the command
// fails or says nothing useful.
void detectLocale();

#endif  // SENTREL_APP_LOCALE_H_
