#include "text/process_name.h"

#include <errno.h>

#include <algorithm>
#include <cstring>

#include "text/gbk.h"
#include "text/lower.h"

namespace text {

namespace {

struct Interpreter {
  const char* Name;
  // Short options whose value is the rest of their cluster or, when that is
  // empty, the next argument.
  const char* Value;
  // Short options whose optional value can only be the rest of the cluster.
  const char* Attached;
  // Short options that run something other than a script file.
  const char* Command;
  // Long options, each followed by a blank, that take the next argument
  // when written without "=".
  const char* LongValue;
  // Long options, each followed by a blank, that run something other than a
  // script file.
  const char* LongCommand;
  bool PlusOptions;  // "+o name" as well as "-o name" (the shells)
};

const Interpreter kShell = {"sh", "oO", "", "cs", "--rcfile --init-file ", "", true};

const Interpreter kInterpreters[] = {
    {"python", "WXQ", "", "cm", "--check-hash-based-pycs ", "", false},
    {"pypy", "WXQ", "", "cm", "--check-hash-based-pycs ", "", false},
    {"perl", "I", "0lidDxCMm", "eE", "", "", false},
    {"node", "rC", "", "ep",
     "--require --import --loader --experimental-loader --conditions --input-type --title ",
     "--eval --print --test --check ", false},
    {"ruby", "IrCE", "0FKTWxi", "e", "", "", false},
};

const char* const kShells[] = {"sh", "ash", "dash", "bash", "zsh", "ksh", "mksh"};

// "python3.11" is python, "perl5.36.0" perl, "nodejs" node.
std::string_view withoutVersion(std::string_view name) {
  while (!name.empty() && ((name.back() >= '0' && name.back() <= '9') || name.back() == '.'))
    name.remove_suffix(1);
  if (name == "nodejs") return "node";
  return name;
}

const Interpreter* interpreterOf(std::string_view program) {
  std::string_view name = withoutVersion(program);
  for (const char* shell : kShells)
    if (name == shell) return &kShell;
  for (const Interpreter& i : kInterpreters)
    if (name == i.Name) return &i;
  return nullptr;
}

bool has(const char* letters, char c) { return c != '\0' && std::strchr(letters, c) != nullptr; }

// Whether `options` ("--a --b ") holds `arg` as one of its words.
bool listed(std::string_view options, std::string_view arg) {
  for (std::size_t at = options.find(arg); at != std::string_view::npos;
       at = options.find(arg, at + 1)) {
    bool starts = at == 0 || options[at - 1] == ' ';
    if (starts && options.substr(at + arg.size(), 1) == " ") return true;
  }
  return false;
}

// The first of `args` (each ended by NUL), taken off them.
std::string_view nextArgument(std::string_view& args) {
  std::size_t end = std::min(args.find('\0'), args.size());
  std::string_view arg = args.substr(0, end);
  args.remove_prefix(std::min(end + 1, args.size()));
  return arg;
}

}  // namespace

std::string_view scriptArgument(std::string_view program, std::string_view args) {
  const Interpreter* in = interpreterOf(program);
  if (in == nullptr) return {};
  while (!args.empty()) {
    std::string_view arg = nextArgument(args);
    bool option = arg.size() > 1 && (arg[0] == '-' || (in->PlusOptions && arg[0] == '+'));
    if (!option) return arg == "-" ? std::string_view() : arg;
    if (arg == "--") return nextArgument(args);
    if (arg.substr(0, 2) == "--") {
      std::string_view name = arg.substr(0, arg.find('='));
      if (listed(in->LongCommand, name)) return {};
      if (name.size() == arg.size() && listed(in->LongValue, name)) nextArgument(args);
      continue;
    }
    // A cluster of short options, such as -ex or -uW ignore.
    for (std::size_t k = 1; k < arg.size(); ++k) {
      char c = arg[k];
      if (has(in->Command, c)) return {};
      if (has(in->Attached, c)) break;
      if (has(in->Value, c)) {
        if (k + 1 == arg.size()) nextArgument(args);
        break;
      }
    }
  }
  return {};
}

std::string_view fileName(std::string_view path) {
  std::size_t slash = path.rfind('/');
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

std::optional<ProcessStat> parseProcessStat(std::string_view line) {
  // The command name may hold anything, ")" and blanks included: it runs
  // from the first "(" to the last ")".
  std::size_t open = line.find('('), close = line.rfind(')');
  if (open == std::string_view::npos || close == std::string_view::npos || close < open)
    return std::nullopt;
  ProcessStat stat;
  stat.Command = line.substr(open + 1, close - open - 1);
  // The fields after the name, from 0: state, ... flags (6), ...
  // num_threads (17), itrealvalue, starttime (19).
  std::string_view rest = line.substr(close + 1);
  for (int field = 0; field <= 19; ++field) {
    std::size_t start = rest.find_first_not_of(' ');
    if (start == std::string_view::npos) return std::nullopt;
    rest.remove_prefix(start);
    std::string_view word = rest.substr(0, std::min(rest.find(' '), rest.size()));
    rest.remove_prefix(word.size());
    std::uint64_t value = 0;
    for (char c : word)
      value = c >= '0' && c <= '9' ? value * 10 + static_cast<std::uint64_t>(c - '0') : value;
    if (field == 0) {
      if (word.size() != 1) return std::nullopt;
      stat.State = word[0];
    } else if (field == 6) {
      stat.Flags = value;
    } else if (field == 17) {
      stat.Threads = static_cast<long>(value);
    } else if (field == 19) {
      stat.StartTime = value;
    }
  }
  return stat;
}

bool isKernelThread(const ProcessStat& stat) {
  const std::uint64_t kernelThread = 0x00200000;  // PF_KTHREAD
  return (stat.Flags & kernelThread) != 0;
}

bool hasEnded(const ProcessStat& stat) {
  bool dead = stat.State == 'Z' || stat.State == 'X' || stat.State == 'x';
  return dead && stat.Threads <= 1;
}

void parsePidList(std::string_view list, std::vector<unsigned>* pids) {
  pids->clear();
  unsigned pid = 0;
  for (char c : list) {
    if (c >= '0' && c <= '9') {
      pid = pid * 10 + static_cast<unsigned>(c - '0');
    } else if (pid != 0) {
      pids->push_back(pid);
      pid = 0;
    }
  }
  if (pid != 0) pids->push_back(pid);
  std::sort(pids->begin(), pids->end());
}

BinfmtEntry parseBinfmtEntry(std::string_view entry) {
  BinfmtEntry parsed;
  while (!entry.empty()) {
    std::string_view line = entry.substr(0, std::min(entry.find('\n'), entry.size()));
    entry.remove_prefix(std::min(line.size() + 1, entry.size()));
    if (line == "enabled") {
      parsed.Enabled = true;
    } else if (line.substr(0, 12) == "interpreter ") {
      parsed.Interpreter = line.substr(12);
    } else if (line.substr(0, 7) == "flags: ") {
      parsed.PreservesArgv0 = line.substr(7).find('P') != std::string_view::npos;
    }
  }
  return parsed;
}

std::optional<BinfmtEntry> findBinfmtEntry(const std::vector<std::string>& files,
                                           std::string_view interpreter) {
  std::optional<BinfmtEntry> found;
  for (const std::string& file : files) {
    if (file == "disabled\n") return std::nullopt;  // the status file
    BinfmtEntry entry = parseBinfmtEntry(file);
    if (!found && entry.Enabled && entry.Interpreter == interpreter) found = entry;
  }
  return found;
}

bool isBinfmtFile(const char* name) { return name[0] != '.' && std::strcmp(name, "register") != 0; }

namespace {

// The names in the command line `cmdline` (arguments ended by NUL) that
// `asked` asks for: argv[0]'s file name, that of the script an interpreter
// runs, then that of the file a binfmt_misc interpreter runs. `program` is
// the file name of the process's executable, or its command name.
void findInCommandLine(ProcessFiles& files, std::string_view cmdline, NamesAsked& asked,
                       std::string_view program) {
  std::string_view args = cmdline;
  std::string_view argv0 = nextArgument(args);
  if (asked.asks(fileName(argv0)) && !asked.take(fileName(argv0))) return;
  // busybox is every applet at once: argv[0] says which one runs.
  if (program == "busybox") program = fileName(argv0);
  std::string_view script = scriptArgument(program, args);
  if (!script.empty() && asked.asks(fileName(script)) && !asked.take(fileName(script))) return;
  // A program run through binfmt_misc (an emulator, Wine): the kernel puts
  // the interpreter first and the program's path second, and with the flag
  // P the program's own argv[0] third. The interpreter's entry is read only
  // when a name would match, and after the script rule, which finds the
  // scripts that the shells in /bin run.
  std::string_view after = args;
  std::string_view file = nextArgument(after), ownArgv0 = nextArgument(after);
  bool asFile = asked.asks(fileName(file));
  bool asArgv0 = asked.asks(fileName(ownArgv0));
  if (!argv0.empty() && argv0.front() == '/' && (asFile || asArgv0)) {
    std::vector<std::string> binfmt = files.binfmtFiles();
    if (std::optional<BinfmtEntry> entry = findBinfmtEntry(binfmt, argv0)) {
      if (asFile && !asked.take(fileName(file))) return;
      if (asArgv0 && entry->PreservesArgv0) asked.take(fileName(ownArgv0));
    }
  }
}

// The executable's file name: a program file replaced or removed while it
// runs keeps its name.
std::string_view executableName(std::string_view target) {
  const std::string_view deleted = " (deleted)";
  if (target.size() > deleted.size() && target.substr(target.size() - deleted.size()) == deleted)
    target.remove_suffix(deleted.size());
  return fileName(target);
}

// The file name of the process's program: its executable's, else a live
// thread's when the main thread has ended, else its command name, which the
// kernel cuts to 15 bytes. False for an ended process and, when
// `mayBeKernel`, a kernel thread.
bool programName(ProcessFiles& files, bool mayBeKernel, std::string_view* name) {
  std::string_view target;
  ProcessFiles::Link link = files.executable(&target);
  if (link == ProcessFiles::Link::Read && !executableName(target).empty()) {
    *name = executableName(target);
    return true;
  }
  std::optional<ProcessStat> stat = parseProcessStat(files.stat());
  if (!stat || hasEnded(*stat)) return false;
  bool missing = link == ProcessFiles::Link::Missing;
  if (mayBeKernel && missing && isKernelThread(*stat)) return false;
  *name = stat->Command;
  // A main thread that has ended (a zombie while other threads run) leaves
  // no link of its own; its threads still show the program.
  if (missing && stat->State == 'Z' &&
      files.threadExecutable(&target) == ProcessFiles::Link::Read &&
      !executableName(target).empty())
    *name = executableName(target);
  return true;
}

// One name asked: the first that equals it.
struct OneName final : NamesAsked {
  std::string_view Wanted, Found;
  bool asks(std::string_view name) override { return equalsIgnoringCase(name, Wanted); }
  bool take(std::string_view name) override {
    Found = name;
    return false;
  }
};

}  // namespace

void findNames(ProcessFiles& files, NamesAsked& asked) {
  std::string_view program;
  if (!programName(files, true, &program)) return;
  if (asked.asks(program) && !asked.take(program)) return;
  findInCommandLine(files, files.commandLine(), asked, program);
}

std::string_view matchedName(ProcessFiles& files, std::string_view wanted) {
  OneName one;
  one.Wanted = wanted;
  findNames(files, one);
  return one.Found;
}

std::string_view listedName(ProcessFiles& files) {
  std::string_view name;
  return programName(files, false, &name) ? name : std::string_view();
}

bool isGoneOrDenied(int err) { return err == ENOENT || err == ESRCH || err == EACCES; }

namespace {

// The blanks that part the words of a filter.
bool isBlank(char c) { return c == ' ' || c == '\t'; }

}  // namespace

std::optional<std::string_view> imageNameFilter(std::string_view filter) {
  auto nextWord = [&]() {
    while (!filter.empty() && isBlank(filter.front())) filter.remove_prefix(1);
    std::size_t end = 0;
    while (end < filter.size() && !isBlank(filter[end])) ++end;
    std::string_view word = filter.substr(0, end);
    filter.remove_prefix(end);
    return word;
  };
  if (!equalsIgnoringAsciiCase(nextWord(), "imagename")) return std::nullopt;
  if (!equalsIgnoringAsciiCase(nextWord(), "eq")) return std::nullopt;
  return filterValue(filter);
}

std::string_view filterValue(std::string_view value) {
  while (!value.empty() && isBlank(value.front())) value.remove_prefix(1);
  while (!value.empty() && isBlank(value.back())) value.remove_suffix(1);
  return value;
}

void appendTasklistRow(std::string& out, std::string_view name, std::string_view pid) {
  // The name is written as it is, a double quote included: the probe looks
  // for it as a substring, and Windows names never hold one.
  out.push_back('"');
  appendGbk(out, name);
  out.append("\",\"");
  out.append(pid);
  out.append("\",\"Console\",\"1\",\"0 K\"\n");
}

}  // namespace text
