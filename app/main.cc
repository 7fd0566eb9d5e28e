// Sentrel: keeps the programs listed in tasks.txt running.
#include <cstdlib>
#include <thread>
#include <vector>

#include "app/locale.h"
#include "app/output.h"
#include "app/status.h"
#include "platform/platform.h"
#include "supervisor/supervisor.h"
#include "tasks/tasks.h"

namespace {

constexpr const char* kWebAddress = "sentrel.example";

// Ends with status 0 without running static destructors: the status thread is
// still drawing and must not see its state torn down under it.
[[noreturn]] void endProgram() { std::_Exit(0); }

}  // namespace

int main() {
  platform::initProcess();
  detectLocale();
  printMessage(formatMessage("Tamlex v1.0 | %s | %s\n", {currLocale.AppName, kWebAddress}));
  if (ensureConfig()) endProgram();

  printMessage(kSeparator);
  printMessage(formatMessage("[Start] %s\n", {currLocale.StartMsg}));
  std::thread(liveStatusLoop).detach();

  std::vector<Task> tasks = parseTasks();
  if (tasks.empty()) {
    printMessage(formatMessage("\n[Error] %s\n", {currLocale.ErrNoTasks}));
    endProgram();
  }
  for (const Task& task : tasks) std::thread(taskLoop, task).detach();
  platform::waitForever();
}
