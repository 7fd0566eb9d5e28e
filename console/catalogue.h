// The message catalogue: every text Sentrel shows, in English and Chinese.
#ifndef SENTREL_CONSOLE_CATALOGUE_H_
#define SENTREL_CONSOLE_CATALOGUE_H_

#include <string_view>

struct Locale {
  std::string_view AppName;
  std::string_view InitConfig;
  std::string_view InitMsg;
  std::string_view InitFailed;
  std::string_view StartMsg;
  std::string_view StatusLabel;  // "%d" restarts, then "%s" task name
  std::string_view CrashDetected;
  std::string_view NoAnswer;  // label of the line: no answer, nothing started
  std::string_view RestartSuccess;
  std::string_view ErrNoTasks;
  // Why a task file that others could have changed is not run, and how to
  // mend it: it belongs to another user; every user may write it; every user
  // may replace it, since they may write its folder.
  std::string_view ErrTasksOwner;
  std::string_view ErrTasksWritable;
  std::string_view ErrFolderWritable;
  std::string_view ConfigTemplate;  // the whole first-run tasks.txt
};

extern const Locale enUS;
extern const Locale zhCN;

// The catalogue in force. Written once by language selection before any other
// thread starts, read-only afterwards.
extern Locale currLocale;

#endif  // SENTREL_CONSOLE_CATALOGUE_H_
