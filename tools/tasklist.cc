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
// another user's process). The filter looks further, so that a script is
// found by its own name whatever interpreter runs it: NAME, the case of every
// letter ignored as on Windows, may equal the file name of the executable
// (or of the command name, for another user's process), of argv[0], or of
// the script an interpreter runs (see script.h), when it names an existing
// file. The line printed carries the name
// that matched. Kernel threads never match, and neither does a process that
// has ended but is not yet reaped.
//
// The probe runs this once per task and pass, so it stays lean: one pass over
// /proc, one readlink per process but for the kernel's threads, the command
// line read only when the executable's name does not match, no iostreams, and
// one write.

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "text/gbk.h"
#include "text/lower.h"
#include "tools/script.h"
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

bool isBlank(char c) { return c == ' ' || c == '\t'; }

std::string_view nextWord(std::string_view* rest) {
  size_t start = 0;
  while (start < rest->size() && isBlank((*rest)[start])) ++start;
  size_t end = start;
  while (end < rest->size() && !isBlank((*rest)[end])) ++end;
  std::string_view word = rest->substr(start, end - start);
  rest->remove_prefix(end);
  return word;
}

// Accepts "IMAGENAME eq NAME"; the name may hold blanks, the outer ones go.
bool parseFilter(std::string_view filter, std::string* image) {
  if (!equalsIgnoringCase(nextWord(&filter), "imagename")) return false;
  if (!equalsIgnoringCase(nextWord(&filter), "eq")) return false;
  while (!filter.empty() && isBlank(filter.front())) filter.remove_prefix(1);
  while (!filter.empty() && isBlank(filter.back())) filter.remove_suffix(1);
  image->assign(filter);
  return true;
}

// Returns 0 when the arguments are good, else the exit status after the
// message has gone to standard error.
int parseArgs(int argc, char** argv, Options* options) {
  for (int i = 1; i < argc; ++i) {
    std::string_view arg = argv[i];
    if (equalsIgnoringCase(arg, "/nh")) {
      options->NoHeader = true;
    } else if (equalsIgnoringCase(arg, "/fo") || equalsIgnoringCase(arg, "/fi")) {
      if (i + 1 >= argc)
        return fail("Invalid syntax. Value expected for '" + std::string(arg) + "'.");
      std::string_view value = argv[++i];
      if (equalsIgnoringCase(arg, "/fo")) {
        if (!equalsIgnoringCase(value, "csv"))
          return fail("Invalid value '" + std::string(value) + "' for '" + std::string(arg) +
                      "' option.");
      } else {
        if (options->Filtered || !parseFilter(value, &options->Image))
          return fail("The search filter cannot be recognized.");
        options->Filtered = true;
      }
    } else {
      return fail("Invalid argument/option - '" + std::string(arg) + "'.");
    }
  }
  return 0;
}

std::string_view fileName(std::string_view path) {
  size_t slash = path.rfind('/');
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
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

// The file name of the executable of process `pid` (a /proc entry name) into
// `name`, pointing into `buf`. On failure errno tells why: ENOENT for a
// kernel thread or a process that has ended, EACCES for another user's.
bool exeName(int proc, const char* pid, char (&buf)[4096], std::string_view* name) {
  char path[64];
  procPath(path, pid, "exe");
  ssize_t n = readlinkat(proc, path, buf, sizeof buf);
  if (n <= 0) return false;
  std::string_view target(buf, static_cast<size_t>(n));
  // The program file was replaced or removed while it runs.
  const std::string_view deleted = " (deleted)";
  if (target.size() > deleted.size() && target.substr(target.size() - deleted.size()) == deleted)
    target.remove_suffix(deleted.size());
  *name = fileName(target);
  if (name->empty()) {
    errno = ENOENT;
    return false;
  }
  return true;
}

// Reads what fits of /proc/PID/FILE into `buf`; 0 when it cannot be read.
size_t readProcFile(int proc, const char* pid, const char* file, char (&buf)[4096]) {
  char path[64];
  procPath(path, pid, file);
  int fd = openat(proc, path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return 0;
  ssize_t n = read(fd, buf, sizeof buf);
  close(fd);
  return n > 0 ? static_cast<size_t>(n) : 0;
}

// The command name from the stat line into `name`; false for a zombie, which
// has ended and must not count as running, or a process that has gone.
bool commandName(int proc, const char* pid, char (&buf)[4096], std::string_view* name) {
  std::string_view stat(buf, readProcFile(proc, pid, "stat", buf));
  size_t lparen = stat.find('('), rparen = stat.rfind(')');
  if (lparen == std::string_view::npos || rparen == std::string_view::npos || rparen < lparen ||
      rparen + 2 >= stat.size() || stat[rparen + 2] == 'Z')
    return false;
  *name = stat.substr(lparen + 1, rparen - lparen - 1);
  return true;
}

// The name of a process in the listing without a filter.
bool listedName(int proc, const char* pid, char (&buf)[4096], std::string_view* name) {
  return exeName(proc, pid, buf, name) || commandName(proc, pid, buf, name);
}

// Whether `arg`, an argument of process `pid`, names an existing file: a
// relative one is taken from the process's working directory.
bool namesFile(int proc, const char* pid, std::string_view arg) {
  std::string path;
  if (arg.front() != '/') {
    path = pid;
    path += "/cwd/";
  }
  path += arg;
  struct stat st;
  if (fstatat(arg.front() == '/' ? AT_FDCWD : proc, path.c_str(), &st, 0) == 0)
    return S_ISREG(st.st_mode);
  // Another user's working directory cannot be looked into: the name alone
  // has to do.
  return errno == EACCES;
}

// The name in the command line `cmdline` (arguments ended by NUL) that
// equals `wanted`, which is not empty: argv[0]'s file name, else that of the
// script an interpreter runs. `program` is the file name of the process's
// executable (or its command name when that cannot be read). Empty when none
// does.
std::string_view matchCommandLine(std::string_view cmdline, std::string_view wanted,
                                  std::string_view program, int proc, const char* pid) {
  std::string_view argv0 = cmdline.substr(0, cmdline.find('\0'));
  if (text::equalsIgnoringCase(fileName(argv0), wanted)) return fileName(argv0);
  // busybox is every applet at once: argv[0] says which one runs.
  if (program == "busybox") program = fileName(argv0);
  std::string_view args = cmdline.substr(std::min(argv0.size() + 1, cmdline.size()));
  std::string_view script = scriptArgument(program, args);
  if (!script.empty() && text::equalsIgnoringCase(fileName(script), wanted) &&
      namesFile(proc, pid, script))
    return fileName(script);
  return {};
}

// The name by which process `pid` equals `wanted`, pointing into `buf`;
// empty when it does not, or when it no longer runs.
std::string_view matchedName(int proc, const char* pid, std::string_view wanted,
                             char (&buf)[4096]) {
  std::string_view name;
  if (exeName(proc, pid, buf, &name)) {
    if (text::equalsIgnoringCase(name, wanted)) return name;
  } else if (errno != EACCES) {
    // A kernel thread or a process that has ended: no program anyone
    // starts, and not worth the files read below.
    return {};
  } else if (!commandName(proc, pid, buf, &name)) {
    return {};  // another user's zombie
  } else if (text::equalsIgnoringCase(name, wanted)) {
    return name;
  }
  // The command line goes into the same buffer.
  char program[256];
  size_t n = std::min(name.size(), sizeof program);
  memcpy(program, name.data(), n);
  size_t got = readProcFile(proc, pid, "cmdline", buf);
  std::string_view cmdline(buf, got);
  // A command line too long for the buffer: its last argument is cut.
  if (got == sizeof buf) cmdline = cmdline.substr(0, cmdline.rfind('\0') + 1);
  return matchCommandLine(cmdline, wanted, std::string_view(program, n), proc, pid);
}

// The pids of the kernel's own threads: kthreadd's (pid 2) children, sorted.
// Read in one go, they spare a failing readlink each under a filter, which
// counts on a machine with many cores. The list also holds the helpers the
// kernel starts (modprobe and the like), which no one supervises either.
// Empty when pid 2 is not a kernel thread, as in a container's own pid
// namespace, or when the kernel keeps no such list.
std::vector<unsigned> kernelThreads(int proc) {
  std::vector<unsigned> pids;
  char link[1];
  if (readlinkat(proc, "2/exe", link, sizeof link) >= 0 || errno != ENOENT) return pids;
  int fd = openat(proc, "2/task/2/children", O_RDONLY | O_CLOEXEC);
  if (fd < 0) return pids;
  char buf[4096];
  unsigned pid = 0;
  while (ssize_t n = read(fd, buf, sizeof buf)) {
    if (n < 0) break;
    for (char c : std::string_view(buf, static_cast<size_t>(n))) {
      if (c >= '0' && c <= '9') {
        pid = pid * 10 + static_cast<unsigned>(c - '0');
      } else if (pid != 0) {
        pids.push_back(pid);
        pid = 0;
      }
    }
  }
  close(fd);
  if (pid != 0) pids.push_back(pid);
  std::sort(pids.begin(), pids.end());
  return pids;
}

bool isKernelThread(const std::vector<unsigned>& kernel, const char* pid) {
  unsigned n = 0;
  for (const char* p = pid; *p >= '0' && *p <= '9'; ++p)
    n = n * 10 + static_cast<unsigned>(*p - '0');
  return std::binary_search(kernel.begin(), kernel.end(), n);
}

void appendRow(std::string* out, std::string_view name, const char* pid) {
  // The name is written as it is, a double quote included: the probe looks
  // for it as a substring, and Windows names never hold one.
  out->push_back('"');
  text::appendGbk(*out, name);
  out->append("\",\"");
  out->append(pid);
  out->append("\",\"Console\",\"1\",\"0 K\"\n");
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
  char buf[4096];
  while (dirent* entry = readdir(dir)) {
    const char* pid = entry->d_name;
    if (pid[0] < '1' || pid[0] > '9') continue;
    std::string_view name;
    if (options.Filtered) {
      if (isKernelThread(kernel, pid)) continue;
      name = matchedName(proc, pid, options.Image, buf);
      if (name.empty()) continue;
    } else if (!listedName(proc, pid, buf, &name)) {
      continue;
    }
    appendRow(&out, name, pid);
  }
  closedir(dir);

  if (out.size() > header)
    writeAll(1, out);
  else
    writeAll(2, kNoMatch);
  return 0;
}
