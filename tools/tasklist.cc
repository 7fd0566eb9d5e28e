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

#include <errno.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "procfs/proc_files.h"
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

}  // namespace

int main(int argc, char** argv) {
  Options options;
  if (int status = parseArgs(argc, argv, &options)) return status;

  // No process is nameless.
  if (options.Filtered && options.Image.empty()) {
    writeAll(2, kNoMatch);
    return 0;
  }

  procfs::Descriptor proc(::open("/proc", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (proc.Fd < 0) return fail("Could not read the process list.");
  std::string out;
  if (!options.NoHeader)
    out = "\"Image Name\",\"PID\",\"Session Name\",\"Session#\",\"Mem Usage\"\n";
  size_t header = out.size();
  // Noted at a failure that leaves a process unknown, and so the whole
  // list: it is then not printed, and the exit status says so, as Windows'
  // tasklist does when it cannot list.
  procfs::ProcFiles files;
  std::string children, listing(32768, '\0');
  std::vector<unsigned> kernel;
  if (options.Filtered) procfs::kernelThreads(proc.Fd, &children, &kernel, &files.Failure);
  procfs::Entries entries(proc.Fd, listing);
  const char* pid;
  while ((pid = entries.next()) != nullptr) {
    if (pid[0] < '1' || pid[0] > '9') continue;
    if (std::binary_search(kernel.begin(), kernel.end(),
                           static_cast<unsigned>(std::strtoul(pid, nullptr, 10))))
      continue;
    files.below(proc.Fd, pid);
    std::string_view name =
        options.Filtered ? text::matchedName(files, options.Image) : text::listedName(files);
    if (!name.empty()) text::appendTasklistRow(out, name, pid);
  }
  if (errno != 0) procfs::noteFailure(errno, &files.Failure);

  if (files.Failure != 0)
    return fail(std::string("Could not read the process list: ") + strerror(files.Failure) + ".");
  if (out.size() > header)
    writeAll(1, out);
  else
    writeAll(2, kNoMatch);
  return 0;
}
