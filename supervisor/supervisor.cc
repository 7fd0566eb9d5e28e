#include "supervisor/supervisor.h"

#include "app/locale.h"
#include "app/output.h"
#include "platform/platform.h"
#include "text/gbk.h"
#include "text/lower.h"

std::atomic<std::int64_t> totalRestarts{0};
std::string currMonitoring;
std::mutex currMonitoringLock;

bool outputShowsProcess(std::string_view output, std::string_view processName) {
  std::string haystack = text::toLowerUnicode(GbkToUtf8(output));
  return haystack.find(text::toLowerUnicode(processName)) != std::string::npos;
}

bool isProcessRunning(std::string_view processName) {
  std::string filter = formatMessage("IMAGENAME eq %s", {processName});
  // CSV, because the default table cuts image names to 25 characters.
  std::string output = platform::runAndCapture("tasklist", {"/NH", "/FO", "CSV", "/FI", filter});
  return outputShowsProcess(output, processName);
}

void runTask(const Task& task) {
  if (!isProcessRunning(task.ProcessName)) {
    printMessage(
        formatMessage("\n[%s] %s: %s\n", {timeStamp(), currLocale.CrashDetected, task.Name}));
    if (platform::startWithoutWaiting("cmd", {"/C", "start", "", task.ExePath})) {
      ++totalRestarts;
      printMessage(formatMessage("[%s] %s\n", {timeStamp(), currLocale.RestartSuccess}));
    }
  }
  std::lock_guard<std::mutex> lock(currMonitoringLock);
  currMonitoring = task.Name;
}

void taskLoop(Task task) {
  for (;;) {
    runTask(task);
    platform::sleepFor(task.Interval);
  }
}
