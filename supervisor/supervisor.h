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

#include "console/catalogue.h"
#include "tasks/task.h"

// Restarts whose shell process was created, over all tasks.
extern std::atomic<std::int64_t> totalRestarts;
// Name of the task whose pass ended last; replaced and read under
// currMonitoringLock.
extern std::string currMonitoring;
extern std::mutex currMonitoringLock;

struct ProbeMemo;

// One pass, then a sleep of the task's interval, for ever. Running out of
// memory ends a pass early, never the worker.
[[noreturn]] void taskLoop(const Task& task);

// One supervision pass against the real process list and shell, its outcome
// printed and counted; `memo` carries what the last pass of this task found
// to the next (supervisor/probe.h), and *unanswered how many passes in a row
// got no answer (countUnanswered). May throw std::bad_alloc: the pass is
// then cut short, with nothing started after it.
void runTask(const Task& task, ProbeMemo& memo, int* unanswered);

// --- The pass and what the system answers --------------------------------

// The system as one pass sees it: the workers use the process list and the
// shell, tests use fakes.
struct PassSystem {
  virtual ~PassSystem() = default;
  // Whether a process of that image name runs; nullopt when there is no
  // answer this time.
  virtual std::optional<bool> isRunning(std::string_view processName) = 0;
  // Starts the program again; true when the shell process was created.
  virtual bool restart(std::string_view exePath) = 0;
};

enum class PassResult {
  NoAnswer,      // the probe gave no answer: nothing printed, nothing started
  Running,       // the process runs
  Restarted,     // it was missing and the shell was started
  NotRestarted,  // it was missing and the shell could not be started
};

// The policy of one pass: probe, and restart what is missing. Throws what
// the system's calls throw.
PassResult runPass(const Task& task, PassSystem& system);

// A task whose process list gives no answer is never restarted, so that no
// second copy is started; at the third pass in a row without one, the user
// is told, once for that run of passes.
constexpr int kUnansweredNotice = 3;

// The passes in a row without an answer, this one (of `result`) included,
// `before` being the count up to the last: 0 after an answer. It stays at
// kUnansweredNotice, the pass that gives the notice, until the notice has
// been handed to the output (countHandedOver), and past it from then on, so
// that a run of any length gives the notice once.
int countUnanswered(int before, PassResult result);

// The count once this pass's messages were handed to the output, or lost on
// the way (`handed` false: out of memory, or the output full): a notice is
// given only once handed over; a lost one comes at the next pass.
int countHandedOver(int unanswered, bool handed);

// What a pass leaves behind: the wording and the counting, in one place.
struct PassReport {
  // The crash line and the restart line: two messages, kept or lost
  // together; or the notice of a process list that gives no answer.
  std::vector<std::string> Messages;
  int Restarts = 0;        // added to totalRestarts
  std::string Monitoring;  // the name the status line shows next
};
// `unanswered` is countUnanswered's count after this pass, `now` the time
// stamp of the lines. May throw std::bad_alloc.
PassReport reportPass(const Task& task, PassResult result, int unanswered, const Locale& locale,
                      std::string_view now);

// The arguments of the shell command that restarts a program: /C start, an
// empty window title, and `exePath`. A path enclosed whole in one pair of
// double quotes, as Explorer's "Copy as path" writes it, is given without
// that pair; quotes anywhere else stay.
std::vector<std::string> restartArguments(std::string_view exePath);

// The same command as the line cmd.exe is started with on Windows, the one
// place that knows how cmd reads it: cmd cuts its line at & | < > and eats ^
// wherever they stand outside double quotes, so a path holding one is
// enclosed; %NAME% is left for cmd to expand.
std::string restartCommandLine(std::string_view exePath);

#endif  // SENTREL_SUPERVISOR_SUPERVISOR_H_
