#ifndef SENTREL_TASKS_TASK_H_
#define SENTREL_TASKS_TASK_H_

#include <cstdint>
#include <string>

// One supervised program, read from one line of tasks.txt.
struct Task {
  std::string Name;           // shown in messages; may be empty
  std::string ProcessName;    // image name looked for; empty counts as running
  std::string ExePath;        // program started when the process is missing
  std::int64_t Interval = 0;  // nanoseconds between passes; <= 0 means none
};

#endif  // SENTREL_TASKS_TASK_H_
