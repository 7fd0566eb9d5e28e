// A Linux stand-in for Windows' tasklist, as far as Sentrel uses it:
//
//   tasklist [/NH] [/FO CSV] [/FI "IMAGENAME eq NAME"]
//
// Lists the running processes found in /proc, one CSV line each, in GBK as a
// Chinese Windows prints them. Sentrel asks for CSV, since the table form
// cuts long names, so no table is made here. When nothing matches, standard
// output stays empty and the notice goes to standard error: Linux names have
// no ".exe" to keep a name such as "run" or "a" from being found in it.
//
// Without a filter a process is named by the file name of its executable, or
// by its command name when the executable cannot be read (a kernel thread,
// another user's process). The filter looks further (see
// text/process_name.h), so that a script is found by its own name whatever
// interpreter runs it. The line printed carries the name that matched.
// Kernel threads never match, and neither does a process that has ended but
// is not yet reaped.
//
// The probe runs this once per task and check, unless Sentrel finds it is its
// own stand-in and does the same work itself, so it stays lean: one scan of
// /proc, one readlink per process but for the kernel's threads, the command
// line read only when the executable's name does not match, no iostreams,
// and one write.

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "text/lower.h"
#include "text/process_name.h"
#include "tools/standin.h"

namespace {

const char kNoMatch[] = "INFO: No tasks are running which match the specified criteria.\n";

struct Options {
  bool NoHeader = false;
  bool Filtered = false;
  std::string Image;  // the name wanted, when Filtered
};

int fail(std::string_view message) {
  std::string text = "ERROR: ";
  text += message;
  text += "\nType \"TASKLIST /?\" for usage.\n";
  writeAll(2, text);
  return 1;
}

// Returns 0 when the arguments are good, else the exit status after the
// message has gone to standard error.
int parseArgs(int argc, char** argv, Options* options) {
  for (int i = 1; i < argc; ++i) {
    std::string_view arg = argv[i];
    if (text::equalsIgnoringAsciiCase(arg, "/nh")) {
      options->NoHeader = true;
    } else if (text::equalsIgnoringAsciiCase(arg, "/fo") ||
               text::equalsIgnoringAsciiCase(arg, "/fi")) {
      if (i + 1 >= argc)
        return fail("Invalid syntax. Value expected for '" + std::string(arg) + "'.");
      std::string_view value = argv[++i];
      if (text::equalsIgnoringAsciiCase(arg, "/fo")) {
        if (!text::equalsIgnoringAsciiCase(value, "csv"))
          return fail("Invalid value '" + std::string(value) + "' for '" + std::string(arg) +
                      "' option.");
      } else {
        std::optional<std::string_view> image = text::imageNameFilter(value);
        if (options->Filtered || !image) return fail("The search filter cannot be recognized.");
        options->Image = *image;
        options->Filtered = true;
      }
    } else {
      return fail("Invalid argument/option - '" + std::string(arg) + "'.");
    }
  }
  return 0;
}

// "PID/FILE", a path below /proc. PID is a /proc entry name of a few digits
// and FILE one of the short names below, so the path always fits.
void procPath(char (&path)[64], const char* pid, const char* file) {
  size_t n = strnlen(pid, 32);
  memcpy(path, pid, n);
  path[n] = '/';
  strncpy(path + n + 1, file, sizeof path - n - 1);
  path[sizeof path - 1] = '\0';
}

// Noted at a failure that leaves a process unknown, and so the whole list:
// anything but a process that has gone or a file closed to us. The list is
// then not printed, and the exit status says so, as Windows' tasklist does
// when it cannot list.
int failure = 0;  // the first such failure's errno

void noteFailure(int err) {
  if (failure == 0 && !text::isGoneOrDenied(err)) failure = err;
}

// Appends the whole of /proc/PID/FILE (or of FILE below /proc when `pid` is
// null) to `out`; false when it cannot be read.
bool readWhole(int proc, const char* pid, const char* file, std::string* out) {
  char path[64];
  if (pid) procPath(path, pid, file);
  int fd = openat(proc, pid ? path : file, O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    noteFailure(errno);
    return false;
  }
  char buf[4096];
  bool readAll = true;
  while (ssize_t n = read(fd, buf, sizeof buf)) {
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      noteFailure(errno);
      readAll = false;
      break;
    }
    out->append(buf, static_cast<size_t>(n));
  }
  close(fd);
  return readAll;
}

// The next entry of `dir`; null at its end, or on an error, which is noted.
dirent* nextEntry(DIR* dir) {
  errno = 0;
  dirent* entry = readdir(dir);
  if (!entry && errno != 0) noteFailure(errno);
  return entry;
}

// Reads the link /proc/PID/NAME into `target`.
text::ProcessFiles::Link readLink(int proc, const char* pid, const char* name, char (&target)[4096],
                                  std::string_view* out) {
  char path[64];
  procPath(path, pid, name);
  ssize_t n = readlinkat(proc, path, target, sizeof target);
  if (n < 0) {
    noteFailure(errno);
    return errno == EACCES ? text::ProcessFiles::Link::Denied : text::ProcessFiles::Link::Missing;
  }
  *out = std::string_view(target, static_cast<size_t>(n));
  return text::ProcessFiles::Link::Read;
}

// One process's files, read as the rules ask for them. The buffers outlive
// one process, so a scan allocates only for the longest command line.
struct Files final : text::ProcessFiles {
  int Proc = -1;
  const char* Pid = nullptr;
  char Target[4096];
  std::string Stat, CommandLine;

  void next(const char* pid) {
    Pid = pid;
    Stat.clear();
    CommandLine.clear();
  }

  Link executable(std::string_view* target) override {
    return readLink(Proc, Pid, "exe", Target, target);
  }
  Link threadExecutable(std::string_view* target) override {
    char path[64];
    procPath(path, Pid, "task");
    int fd = openat(Proc, path, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    DIR* dir = fd < 0 ? nullptr : fdopendir(fd);
    if (!dir) {
      noteFailure(errno);
      if (fd >= 0) close(fd);
      return Link::Missing;
    }
    Link found = Link::Missing;
    while (dirent* entry = nextEntry(dir)) {
      if (entry->d_name[0] < '1' || entry->d_name[0] > '9') continue;
      found = readLink(dirfd(dir), entry->d_name, "exe", Target, target);
      if (found != Link::Missing) break;
    }
    closedir(dir);
    return found;
  }
  std::string_view stat() override {
    if (Stat.empty()) readWhole(Proc, Pid, "stat", &Stat);
    return Stat;
  }
  std::string_view commandLine() override {
    if (CommandLine.empty()) readWhole(Proc, Pid, "cmdline", &CommandLine);
    return CommandLine;
  }
  std::vector<std::string> binfmtFiles() override {
    std::vector<std::string> files;
    // A folder that is not there (binfmt_misc not mounted) or closed to us
    // holds no entry.
    DIR* dir = opendir("/proc/sys/fs/binfmt_misc");
    if (!dir) {
      noteFailure(errno);
      return files;
    }
    std::string path = "sys/fs/binfmt_misc/";
    while (dirent* entry = nextEntry(dir)) {
      path.resize(sizeof "sys/fs/binfmt_misc/" - 1);
      path += entry->d_name;
      std::string content;
      if (text::isBinfmtFile(entry->d_name) && readWhole(Proc, nullptr, path.c_str(), &content))
        files.push_back(std::move(content));
    }
    closedir(dir);
    return files;
  }
};

// The pids of the kernel's own threads: kthreadd's (pid 2) children, sorted.
// Read in one go, they spare a failing readlink each under a filter, which
// counts on a machine with many cores. The list also holds the helpers the
// kernel starts (modprobe and the like), which no one supervises either.
// Empty when pid 2 is not a kernel thread, as in a container's own pid
// namespace, or when the kernel keeps no such list.
std::vector<unsigned> kernelThreads(int proc) {
  char link[1];
  std::string list;
  std::vector<unsigned> pids;
  if (readlinkat(proc, "2/exe", link, sizeof link) < 0 && errno == ENOENT &&
      readWhole(proc, nullptr, "2/task/2/children", &list))
    text::parsePidList(list, &pids);
  return pids;
}

bool isKernelThread(const std::vector<unsigned>& kernel, const char* pid) {
  unsigned n = 0;
  for (const char* p = pid; *p >= '0' && *p <= '9'; ++p)
    n = n * 10 + static_cast<unsigned>(*p - '0');
  return std::binary_search(kernel.begin(), kernel.end(), n);
}

}  // namespace

int main(int argc, char** argv) {
  Options options;
  if (int status = parseArgs(argc, argv, &options)) return status;

  // No process is nameless.
  if (options.Filtered && options.Image.empty()) {
    writeAll(2, kNoMatch);
    return 0;
  }

  DIR* dir = opendir("/proc");
  if (!dir) return fail("Could not read the process list.");
  int proc = dirfd(dir);
  std::string out;
  if (!options.NoHeader)
    out = "\"Image Name\",\"PID\",\"Session Name\",\"Session#\",\"Mem Usage\"\n";
  size_t header = out.size();
  std::vector<unsigned> kernel;
  if (options.Filtered) kernel = kernelThreads(proc);
  Files files;
  files.Proc = proc;
  while (dirent* entry = nextEntry(dir)) {
    const char* pid = entry->d_name;
    if (pid[0] < '1' || pid[0] > '9') continue;
    if (options.Filtered && isKernelThread(kernel, pid)) continue;
    files.next(pid);
    std::string_view name =
        options.Filtered ? text::matchedName(files, options.Image) : text::listedName(files);
    if (!name.empty()) text::appendTasklistRow(out, name, pid);
  }
  closedir(dir);

  if (failure != 0)
    return fail(std::string("Could not read the process list: ") + strerror(failure) + ".");
  if (out.size() > header)
    writeAll(1, out);
  else
    writeAll(2, kNoMatch);
  return 0;
}
