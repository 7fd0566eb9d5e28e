#include "tasks/tasks.h"

#include <algorithm>
#include <new>

#include "console/catalogue.h"
#include "console/format.h"
#include "console/output.h"
#include "platform/code_page.h"
#include "platform/command_rules.h"
#include "platform/files.h"
#include "tasks/duration.h"
#include "text/trim.h"
#include "text/utf8.h"

namespace {

constexpr std::string_view kUtf8Bom = "\xEF\xBB\xBF";

}  // namespace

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
  // A UTF-16 or damaged file: command lines and file names end at the first
  // NUL, so such a line would run something other than what it shows.
  if (line.find('\0') != std::string_view::npos) return std::nullopt;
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

std::vector<Task> readTasks(const ReadFn& read, const ConvertFn& fromAnsi) {
  std::vector<Task> tasks;
  bool first = true;
  readLines(read, [&](std::string_view line) {
    // Editors that save "UTF-8 with BOM" put one mark before the first line;
    // kept, it would turn a commented header into a task.
    if (first && line.starts_with(kUtf8Bom)) line.remove_prefix(kUtf8Bom.size());
    first = false;
    // A line that is not UTF-8 comes from an editor that saved it in the
    // system's code page, as Notepad did until Windows 10 1903. When it is no
    // text there either, it could reach the system only with U+FFFD, which
    // names no file, so it holds no task.
    std::optional<Task> task;
    if (text::isValidUtf8(line)) {
      task = parseTaskLine(line);
    } else if (std::optional<std::string> converted = fromAnsi(line)) {
      task = parseTaskLine(*converted);
    }
    if (task) tasks.push_back(std::move(*task));
  });
  return tasks;
}

TaskFile openTaskFile() {
  // An editor that saves by renaming a new file over the old one can do so
  // between the open and the judging; the next try finds the new file whole.
  constexpr int kTries = 3;
  TaskFile opened;
  for (int i = 0; i < kTries; ++i) {
    opened.File = platform::openForRead(kTaskFile);
    if (!platform::isOpen(opened.File)) return {};
    opened.Trust = platform::fileTrust(kTaskFile, opened.File);
    if (opened.Trust.Fault != platform::TrustFault::Changed) break;
    platform::closeFile(opened.File);
    opened.File = {};
  }
  return opened;
}

std::string shellWord(std::string_view path) {
  std::string word = text::sanitizeUtf8(path);
  auto plain = [](unsigned char c) {
    return c >= 0x80 || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
           (c >= '0' && c <= '9') ||
           std::string_view("_@%+=:,./-").find(static_cast<char>(c)) != std::string_view::npos;
  };
  if (!word.empty() && std::all_of(word.begin(), word.end(), plain)) return word;
  std::string quoted = "'";
  for (char c : word) {
    if (c == '\'')
      quoted += "'\\''";
    else
      quoted += c;
  }
  return quoted + "'";
}

std::string refusalText(const platform::FileTrust& trust) {
  using platform::TrustFault;
  const std::string path = text::sanitizeUtf8(trust.Path);
  auto withMend = [&](std::string_view format) {
    return formatMessage(format, {path, shellWord(trust.Path)});
  };
  switch (trust.Fault) {
    case TrustFault::Owner:
      return withMend(currLocale.ErrTrustOwner);
    case TrustFault::LinkOwner:
      return withMend(currLocale.ErrTrustLinkOwner);
    case TrustFault::OthersWrite:
      return withMend(currLocale.ErrTrustOthers);
    case TrustFault::GroupWrite:
      return withMend(currLocale.ErrTrustGroup);
    case TrustFault::AclWrite:
      return withMend(currLocale.ErrTrustAcl);
    case TrustFault::WindowsRights: {
      // Quoted as a child reads its arguments back, icacls among them (a
      // root's last backslash doubled before the quote); every Windows path
      // holds a colon or a backslash, so it is always enclosed.
      std::string quoted;
      platform::appendWindowsArgument(&quoted, path, ":\\");
      return formatMessage(currLocale.ErrTrustWindows,
                           {path, quoted, text::sanitizeUtf8(trust.Account)});
    }
    case TrustFault::Changed:
      return std::string(currLocale.ErrTrustChanged);
    case TrustFault::Unchecked:
      return formatMessage(currLocale.ErrTrustUnchecked, {path, text::sanitizeUtf8(trust.Error)});
    case TrustFault::None:
      break;
  }
  return {};
}

std::vector<Task> parseTasks(platform::InputFile file) {
  if (!platform::isOpen(file)) return {};
  std::vector<Task> tasks;
  try {
    tasks = readTasks(
        [file](char* buf, std::size_t size) { return platform::readSome(file, buf, size); },
        platform::ansiToUtf8);
  } catch (const std::bad_alloc&) {
    // A file too large for the memory there is reads as one without tasks.
    tasks.clear();
  }
  platform::closeFile(file);
  return tasks;
}
