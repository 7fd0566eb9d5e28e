// Sentrel: keeps the programs listed in tasks.txt running.
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "app/locale.h"
#include "app/output.h"
#include "app/status.h"
#include "platform/platform.h"
#include "supervisor/supervisor.h"
#include "tasks/tasks.h"

namespace {

constexpr const char* kWebAddress = "sentrel.example";

// Starts a thread that is never joined. When the system has no thread left to
// give, that piece of work is lost; the rest goes on.
template <typename... Args>
void startThread(Args&&... args) {
  try {
    std::thread(std::forward<Args>(args)...).detach();
  } catch (const std::system_error&) {
  }
}

}  // namespace

int main() {
  platform::initProcess();
  detectLocale();
  printMessage(formatMessage("Tamlex v1.0 | %s | %s\n", {currLocale.AppName, kWebAddress}));
  if (ensureConfig()) exitProcess(0);

  printMessage(kSeparator);
  printMessage(formatMessage("[Start] %s\n", {currLocale.StartMsg}));
  startThread(liveStatusLoop);

  std::vector<Task> tasks = parseTasks();
  if (tasks.empty()) exitProcess(0, formatMessage("\n[Error] %s\n", {currLocale.ErrNoTasks}));
  for (const Task& task : tasks) startThread(taskLoop, task);
  platform::waitForever();
}
