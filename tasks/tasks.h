// tasks.txt: its first-run creation and its reader.
#ifndef SENTREL_TASKS_TASKS_H_
#define SENTREL_TASKS_TASKS_H_

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/platform.h"
#include "tasks/reader.h"
#include "tasks/task.h"

constexpr const char* kTaskFile = "tasks.txt";
constexpr std::int64_t kDefaultInterval = 10'000'000'000;  // 10 s

// Creates tasks.txt from the template of the catalogue in force when it does
// not exist, and announces it (or that it could not be written). True when it
// created or tried to create the file: the program then ends.
bool ensureConfig();

// The task of one line of the file; nullopt for a blank line, a comment, a
// line of fewer than four fields or a line holding a NUL byte.
std::optional<Task> parseTaskLine(std::string_view line);

// The UTF-8 of a line that is not UTF-8; nullopt when it is no text.
using ConvertFn = std::function<std::optional<std::string>(std::string_view)>;

// The valid task lines of a stream, in order. One UTF-8 byte-order mark at
// the very start of the stream is skipped; a mark anywhere else is text. A
// line that is valid UTF-8 is taken byte for byte; any other line is taken as
// `fromAnsi` converts it, after the mark is skipped, and holds no task when
// it gives nothing.
std::vector<Task> readTasks(const ReadFn& read, const ConvertFn& fromAnsi);

// tasks.txt open for reading, or not open when it cannot be, and whether
// anyone else could have changed it (platform::fileTrust); Trusted when it is
// not open.
struct TaskFile {
  platform::InputFile File;
  platform::FileTrust Trust = platform::FileTrust::Trusted;
};
TaskFile openTaskFile();

// Why a task file that others could have changed is not run, and how to mend
// it, in the catalogue in force; empty for a trusted one.
std::string_view refusalText(platform::FileTrust trust);

// The valid task lines of tasks.txt, open as `file`, a line that is not UTF-8
// read in the system's ANSI code page; empty when the file is not open, or
// when memory runs out while it is read. Closes the file. Never throws.
std::vector<Task> parseTasks(platform::InputFile file);

#endif  // SENTREL_TASKS_TASKS_H_
