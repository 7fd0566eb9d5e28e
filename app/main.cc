// Sentrel: keeps the programs listed in tasks.txt running.
#include <functional>
#include <new>
#include <vector>

#include "app/locale.h"
#include "app/pending_threads.h"
#include "app/status.h"
#include "console/catalogue.h"
#include "console/format.h"
#include "console/output.h"
#include "platform/clock.h"
#include "platform/files.h"
#include "platform/platform.h"
#include "platform/threads.h"
#include "supervisor/supervisor.h"
#include "tasks/tasks.h"

namespace {

constexpr const char* kWebAddress = "sentrel.example";
constexpr std::int64_t kThreadRetry = 1'000'000'000;  // 1 s

// The start-up sequence; never returns.
[[noreturn]] void run() {
  platform::initProcess();
  detectLocale();
  printMessage(formatMessage("Tamlex v1.0 | %s | %s\n", {currLocale.AppName, kWebAddress}));
  if (ensureConfig()) exitProcess(0);

  printMessage(kSeparator);
  // Whoever can change the task file chooses what runs with our rights: one
  // that others could have changed is refused before anything starts.
  TaskFile taskFile = openTaskFile();
  if (taskFile.Trust.Fault != platform::TrustFault::None) {
    platform::closeFile(taskFile.File);
    exitProcess(0, formatMessage("[Error] %s\n", {refusalText(taskFile.Trust)}));
  }
  printMessage(formatMessage("[Start] %s\n", {currLocale.StartMsg}));
  // A thread the system cannot give now (a process or memory limit) is asked
  // for again every second, so a passing shortage costs no task its worker.
  std::vector<std::function<void()>> pending{liveStatusLoop};
  startPending(pending, platform::startThread);

  std::vector<Task> tasks = parseTasks(taskFile.File);
  if (tasks.empty()) exitProcess(0, formatMessage("\n[Error] %s\n", {currLocale.ErrNoTasks}));
  // The worker hands taskLoop a reference to the task it holds: a copy on
  // the new thread could run out of memory where nothing catches it.
  for (Task& task : tasks) pending.push_back([task = std::move(task)] { taskLoop(task); });
  tasks.clear();
  tasks.shrink_to_fit();
  startPending(pending, platform::startThread);
  while (!pending.empty()) {
    platform::sleepFor(kThreadRetry);
    startPending(pending, platform::startThread);
  }
  platform::waitForever();
}

}  // namespace

int main() {
  // The main thread's edge. Out of memory before supervision has begun, the
  // program cannot start: it ends, and says so by its exit status.
  try {
    run();
  } catch (const std::bad_alloc&) {
    exitProcess(1);
  }
}
