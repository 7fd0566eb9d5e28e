// The workers: one per task, probing the process list and restarting what is
// missing.
#ifndef SENTREL_SUPERVISOR_SUPERVISOR_H_
#define SENTREL_SUPERVISOR_SUPERVISOR_H_

#include <atomic>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tasks/task.h"

// Restarts whose shell process was created, over all tasks.
extern std::atomic<std::int64_t> totalRestarts;
// Name of the task whose pass ended last; replaced and read under
// currMonitoringLock.
extern std::string currMonitoring;
extern std::mutex currMonitoringLock;

// One pass, then a sleep of the task's interval, for ever.
[[noreturn]] void taskLoop(Task task);

// One supervision pass: probe, and on a miss report the crash and restart. A
// probe that could not run gives no answer: nothing is printed or started,
// and the next pass asks again.
void runTask(const Task& task);

// True when the process list shows a process of that image name, false when
// it does not (or the list command is missing or printed nothing); nullopt
// when the system had no resources to ask.
std::optional<bool> isProcessRunning(std::string_view processName);

// The probe's test on what the process-list command printed: the lower-cased
// name occurs in the lower-cased, GBK-decoded output. An empty name always
// does.
bool outputShowsProcess(std::string_view output, std::string_view processName);

// The arguments of the shell command that restarts a program: /C start, an
// empty window title, and `exePath`. A path enclosed whole in one pair of
// double quotes, as Explorer's "Copy as path" writes it, is given without
// that pair; quotes anywhere else stay.
std::vector<std::string> restartArguments(std::string_view exePath);

#endif  // SENTREL_SUPERVISOR_SUPERVISOR_H_
