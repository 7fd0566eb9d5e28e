// A Linux stand-in for Windows PowerShell, as far as Sentrel uses it:
//
//   powershell Get-Culture
//
// Prints the culture table the real one prints, with the culture taken from
// the locale environment (LC_ALL, then LC_MESSAGES, then LANG).

#include <stdlib.h>
#include <unistd.h>

#include <string>
#include <string_view>

#include "text/lower.h"
#include "tools/standin.h"

namespace {

struct Culture {
  const char* Name = "";
  int Lcid = 0;
  const char* DisplayName = "";
};

const Culture kCultures[] = {
    {"de-DE", 1031, "German (Germany)"},
    {"en-GB", 2057, "English (United Kingdom)"},
    {"en-US", 1033, "English (United States)"},
    {"es-ES", 3082, "Spanish (Spain, International Sort)"},
    {"fr-FR", 1036, "French (France)"},
    {"ja-JP", 1041, "Japanese (Japan)"},
    {"ko-KR", 1042, "Korean (Korea)"},
    {"ru-RU", 1049, "Russian (Russia)"},
    {"zh-CN", 2052, "Chinese (Simplified, PRC)"},
    {"zh-HK", 3076, "Chinese (Traditional, Hong Kong S.A.R.)"},
    {"zh-SG", 4100, "Chinese (Simplified, Singapore)"},
    {"zh-TW", 1028, "Chinese (Traditional, Taiwan)"},
};

// "zh_CN.UTF-8" or "de_DE@euro" to "zh-CN" or "de-DE"; C, POSIX and nothing
// to en-US, as a system without a locale setting would report.
std::string cultureName() {
  std::string_view locale;
  for (const char* var : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    const char* value = getenv(var);
    if (value && *value) {
      locale = value;
      break;
    }
  }
  locale = locale.substr(0, locale.find_first_of(".@"));
  if (locale.empty() || locale == "C" || locale == "POSIX") return "en-US";
  std::string name;
  bool region = false;
  for (char c : locale) {
    if (c == '_' || c == '-') {
      region = true;
      name.push_back('-');
    } else if (region && c >= 'a' && c <= 'z') {
      name.push_back(static_cast<char>(c - 'a' + 'A'));
    } else if (!region && c >= 'A' && c <= 'Z') {
      name.push_back(static_cast<char>(c - 'A' + 'a'));
    } else {
      name.push_back(c);
    }
  }
  return name;
}

void appendColumn(std::string* out, std::string_view text) {
  out->append(text);
  out->append(text.size() < 17 ? 17 - text.size() : 1, ' ');
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2 || !text::equalsIgnoringAsciiCase(argv[1], "Get-Culture")) {
    std::string command = argc > 1 ? argv[1] : "";
    writeAll(2, command + " : The term '" + command +
                    "' is not recognized as the name of a cmdlet, function, script file, or "
                    "operable program.\n");
    return 1;
  }
  std::string name = cultureName();
  Culture culture;
  culture.Name = name.c_str();
  culture.DisplayName = name.c_str();
  for (const Culture& known : kCultures) {
    if (name == known.Name) culture = known;
  }
  std::string out = "\n";
  appendColumn(&out, "LCID");
  appendColumn(&out, "Name");
  out += "DisplayName\n";
  appendColumn(&out, "----");
  appendColumn(&out, "----");
  out += "-----------\n";
  appendColumn(&out, std::to_string(culture.Lcid));
  appendColumn(&out, culture.Name);
  out += culture.DisplayName;
  out += "\n\n";
  writeAll(1, out);
  return 0;
}
