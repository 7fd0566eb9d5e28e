// Sentrel: keeps the programs listed in tasks.txt running.
#include <cstdlib>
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

// Ends with status 0 without running static destructors: the status thread is
// still drawing and must not see its state torn down under it.
[[noreturn]] void endProgram() { std::_Exit(0); }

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
  if (ensureConfig()) endProgram();

  printMessage(kSeparator);
  printMessage(formatMessage("[Start] %s\n", {currLocale.StartMsg}));
  startThread(liveStatusLoop);

  std::vector<Task> tasks = parseTasks();
  if (tasks.empty()) {
    printMessage(formatMessage("\n[Error] %s\n", {currLocale.ErrNoTasks}));
    endProgram();
  }
  for (const Task& task : tasks) startThread(taskLoop, task);
  platform::waitForever();
}
