#include "tasks/tasks.h"

#include <new>

#include "console/catalogue.h"
#include "console/format.h"
#include "console/output.h"
#include "platform/platform.h"
#include "tasks/duration.h"
#include "text/trim.h"

bool ensureConfig() {
  if (platform::fileStatus(kTaskFile) != platform::FileStatus::Missing) return false;

  platform::WriteResult written = platform::writeNewFile(kTaskFile, currLocale.ConfigTemplate);
  printMessage(kSeparator);
  if (written != platform::WriteResult::Written) {
    // A half-written template would be read next time as if it were whole.
    if (written == platform::WriteResult::Partial) platform::removeFile(kTaskFile);
    printMessage(formatMessage("[Error] %s\n", {currLocale.InitFailed}));
  } else {
    printMessage(formatMessage("[Init] %s: %s\n", {currLocale.InitConfig, kTaskFile}));
    printMessage(formatMessage("[Init] %s\n", {currLocale.InitMsg}));
  }
  printMessage(kSeparator);
  return true;
}

std::optional<Task> parseTaskLine(std::string_view line) {
  line = text::trimSpace(line);
  if (line.empty() || line[0] == '#') return std::nullopt;

  std::string_view fields[4];
  for (int i = 0; i < 4; ++i) {
    std::size_t bar = line.find('|');
    if (bar == std::string_view::npos) {
      if (i < 3) return std::nullopt;
      fields[i] = line;
    } else {
      fields[i] = line.substr(0, bar);
      line.remove_prefix(bar + 1);
    }
    fields[i] = text::trimSpace(fields[i]);
  }

  Task task;
  task.Name = fields[0];
  task.ProcessName = fields[1];
  task.ExePath = fields[2];
  std::optional<std::int64_t> interval = parseDuration(fields[3]);
  task.Interval = interval && *interval != 0 ? *interval : kDefaultInterval;
  return task;
}

std::vector<Task> readTasks(const ReadFn& read) {
  std::vector<Task> tasks;
  readLines(read, [&](std::string_view line) {
    if (std::optional<Task> task = parseTaskLine(line)) tasks.push_back(std::move(*task));
  });
  return tasks;
}

std::vector<Task> parseTasks() {
  platform::InputFile file = platform::openForRead(kTaskFile);
  if (!platform::isOpen(file)) return {};
  std::vector<Task> tasks;
  try {
    tasks = readTasks(
        [file](char* buf, std::size_t size) { return platform::readSome(file, buf, size); });
  } catch (const std::bad_alloc&) {
    // A file too large for the memory there is reads as one without tasks.
    tasks.clear();
  }
  platform::closeFile(file);
  return tasks;
}
