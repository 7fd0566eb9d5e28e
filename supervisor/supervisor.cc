#include "supervisor/supervisor.h"

#include <new>

#include "console/catalogue.h"
#include "console/format.h"
#include "console/output.h"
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

std::optional<bool> isProcessRunning(std::string_view processName) {
  // Starting a second copy of a program that runs can corrupt its data, so a
  // probe cut short by a shortage of the system is no answer at all.
  try {
    std::string filter = formatMessage("IMAGENAME eq %s", {processName});
    // CSV, because the default table cuts image names to 25 characters.
    platform::Captured probe =
        platform::runAndCapture("tasklist", {"/NH", "/FO", "CSV", "/FI", filter});
    if (probe.Status == platform::RunStatus::NoResources) return std::nullopt;
    return outputShowsProcess(probe.Output, processName);
  } catch (const std::bad_alloc&) {
    return std::nullopt;
  }
}

void runTask(const Task& task) {
  if (isProcessRunning(task.ProcessName) == false) {
    printMessage(
        formatMessage("\n[%s] %s: %s\n", {timeStamp(), currLocale.CrashDetected, task.Name}));
    if (platform::startWithoutWaiting("cmd", restartArguments(task.ExePath))) {
      ++totalRestarts;
      printMessage(formatMessage("[%s] %s\n", {timeStamp(), currLocale.RestartSuccess}));
    }
  }
  std::lock_guard<std::mutex> lock(currMonitoringLock);
  currMonitoring = task.Name;
}

void taskLoop(Task task) {
  for (;;) {
    try {
      runTask(task);
    } catch (const std::bad_alloc&) {
      // Out of memory for a message or a name: this pass is cut short, the
      // next one runs as usual.
    }
    platform::sleepFor(task.Interval);
  }
}

std::vector<std::string> restartArguments(std::string_view exePath) {
  if (exePath.size() > 1 && exePath.front() == '"' && exePath.back() == '"')
    exePath = exePath.substr(1, exePath.size() - 2);
  return {"/C", "start", "", std::string(exePath)};
}
