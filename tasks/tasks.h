// tasks.txt: its first-run creation and its reader.
#ifndef SENTREL_TASKS_TASKS_H_
#define SENTREL_TASKS_TASKS_H_

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/files.h"
#include "platform/trust.h"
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
// anyone else could change it (platform::fileTrust); trusted when it is not
// open. A file that an editor replaces while it is judged is opened and judged
// again, a few times at most.
struct TaskFile {
  platform::InputFile File;
  platform::FileTrust Trust;
};
TaskFile openTaskFile();

// Why a task file that others could change is not run, naming the path at
// fault and the command that mends it, in the catalogue in force; empty for a
// trusted one. May throw std::bad_alloc.
std::string refusalText(const platform::FileTrust& trust);

// `path` as one word of a POSIX shell command: as it is when no character in
// it means anything to the shell, else in single quotes. Bytes that are not
// UTF-8 become U+FFFD, as everywhere on the console. May throw
// std::bad_alloc.
std::string shellWord(std::string_view path);

// The valid task lines of tasks.txt, open as `file`, a line that is not UTF-8
// read in the system's ANSI code page; empty when the file is not open, or
// when memory runs out while it is read. Closes the file. Never throws.
std::vector<Task> parseTasks(platform::InputFile file);

#endif  // SENTREL_TASKS_TASKS_H_
