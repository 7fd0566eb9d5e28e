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
  // Why a task file that others could change is not run, and how to mend it.
  // The first "%s" is the path at fault; the second the same, quoted for the
  // command that mends it. Windows: then the SID of the account at fault.
  // Unchecked: the path, then the system's error.
  std::string_view ErrTrustOwner;
  std::string_view ErrTrustLinkOwner;
  std::string_view ErrTrustOthers;
  std::string_view ErrTrustGroup;
  std::string_view ErrTrustAcl;
  std::string_view ErrTrustWindows;
  std::string_view ErrTrustChanged;  // no operand
  std::string_view ErrTrustUnchecked;
  std::string_view ConfigTemplate;  // the whole first-run tasks.txt
};

extern const Locale enUS;
extern const Locale zhCN;

// The catalogue in force. Written once by language selection before any other
// thread starts, read-only afterwards.
extern Locale currLocale;

#endif  // SENTREL_CONSOLE_CATALOGUE_H_
