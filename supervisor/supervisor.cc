#include "supervisor/supervisor.h"

#include <algorithm>
#include <new>

#include "console/format.h"
#include "console/output.h"
#include "platform/clock.h"
#include "platform/command_rules.h"
#include "platform/commands.h"
#include "supervisor/probe.h"

std::atomic<std::int64_t> totalRestarts{0};
std::string currMonitoring;
std::mutex currMonitoringLock;

PassResult runPass(const Task& task, PassSystem& system) {
  std::optional<bool> running = system.isRunning(task.ProcessName);
  if (!running) return PassResult::NoAnswer;
  if (*running) return PassResult::Running;
  return system.restart(task.ExePath) ? PassResult::Restarted : PassResult::NotRestarted;
}

int countUnanswered(int before, PassResult result) {
  if (result != PassResult::NoAnswer) return 0;
  if (before > kUnansweredNotice) return before;
  return std::min(before + 1, kUnansweredNotice);
}

int countHandedOver(int unanswered, bool handed) {
  return handed && unanswered == kUnansweredNotice ? kUnansweredNotice + 1 : unanswered;
}

PassReport reportPass(const Task& task, PassResult result, int unanswered, const Locale& locale,
                      std::string_view now) {
  PassReport report;
  report.Monitoring = task.Name;
  if (result == PassResult::NoAnswer && unanswered == kUnansweredNotice)
    report.Messages.push_back(formatMessage("\n[%s] %s: %s\n", {now, locale.NoAnswer, task.Name}));
  if (result == PassResult::Restarted || result == PassResult::NotRestarted)
    report.Messages.push_back(
        formatMessage("\n[%s] %s: %s\n", {now, locale.CrashDetected, task.Name}));
  if (result == PassResult::Restarted) {
    report.Messages.push_back(formatMessage("[%s] %s\n", {now, locale.RestartSuccess}));
    report.Restarts = 1;
  }
  return report;
}

namespace {

struct RealSystem : PassSystem {
  explicit RealSystem(ProbeMemo& memo) : Memo(memo) {}
  ProbeMemo& Memo;
  std::optional<bool> isRunning(std::string_view processName) override {
    return isProcessRunning(processName, Memo);
  }
  bool restart(std::string_view exePath) override {
    return platform::startWithoutWaiting("cmd", restartArguments(exePath),
                                         restartCommandLine(exePath));
  }
};

}  // namespace

void runTask(const Task& task, ProbeMemo& memo, int* unanswered) {
  RealSystem system(memo);
  PassResult result = runPass(task, system);
  *unanswered = countUnanswered(*unanswered, result);
  // The lines are worded once the restart was tried, so that the two reach
  // the output together, or neither does when it is full. Until they are
  // handed over, a notice due now stays due: memory that runs out here
  // leaves it for the next pass.
  PassReport report = reportPass(task, result, *unanswered, currLocale, timeStamp());
  totalRestarts += report.Restarts;
  *unanswered = countHandedOver(*unanswered, printMessages(report.Messages));
  std::lock_guard<std::mutex> lock(currMonitoringLock);
  currMonitoring = std::move(report.Monitoring);
}

void taskLoop(const Task& task) {
  ProbeMemo memo;
  int unanswered = 0;
  for (;;) {
    try {
      runTask(task, memo, &unanswered);
    } catch (const std::bad_alloc&) {
      // Out of memory for a message or a name: this pass is cut short, the
      // next one runs as usual.
    }
    platform::sleepFor(task.Interval);
  }
}

namespace {

// A path enclosed whole in one pair of double quotes, without that pair.
std::string_view withoutEnclosingQuotes(std::string_view exePath) {
  if (exePath.size() > 1 && exePath.front() == '"' && exePath.back() == '"')
    exePath = exePath.substr(1, exePath.size() - 2);
  return exePath;
}

}  // namespace

std::vector<std::string> restartArguments(std::string_view exePath) {
  return {"/C", "start", "", std::string(withoutEnclosingQuotes(exePath))};
}

std::string restartCommandLine(std::string_view exePath) {
  std::string line = "cmd /C start \"\" ";
  platform::appendWindowsArgument(&line, withoutEnclosingQuotes(exePath), "&|<>^");
  return line;
}
