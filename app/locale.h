// The message catalogue: every text Sentrel shows, in English and Chinese.
#ifndef SENTREL_APP_LOCALE_H_
#define SENTREL_APP_LOCALE_H_

#include <string_view>

struct Locale {
  std::string_view AppName;
  std::string_view InitConfig;
  std::string_view InitMsg;
  std::string_view InitFailed;
  std::string_view StartMsg;
  std::string_view StatusLabel;  // "%d" restarts, then "%s" task name
  std::string_view CrashDetected;
  std::string_view RestartSuccess;
  std::string_view ErrNoTasks;
  std::string_view ConfigTemplate;  // the whole first-run tasks.txt
};

extern const Locale enUS;
extern const Locale zhCN;

// The catalogue in force. Written once by detectLocale() before any other
// thread starts, read-only afterwards.
extern Locale currLocale;

// True when the culture command's output names a Chinese culture: "zh-" in
// any letter case, anywhere.
bool isChineseCulture(std::string_view cultureOutput);

// Asks `powershell Get-Culture` and sets currLocale; English when the command
// fails or says nothing useful.
void detectLocale();

#endif  // SENTREL_APP_LOCALE_H_
