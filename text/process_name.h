// How a Linux process is known by name: the rules by which the tasklist
// stand-in, and Sentrel's own scan of /proc, find a program under the name
// a task gives. Pure functions over what was read from /proc; the reading is
// the caller's, through ProcessFiles, so both readers follow one set of rules.
#ifndef SENTREL_TEXT_PROCESS_NAME_H_
#define SENTREL_TEXT_PROCESS_NAME_H_

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace text {

// What follows the last '/' of `path` (all of it when there is none).
std::string_view fileName(std::string_view path);

// The fields of /proc/PID/stat the rules need.
struct ProcessStat {
  std::string_view Command;  // the command name, cut by the kernel to 15 bytes
  char State = '?';
  std::uint64_t Flags = 0;
  long Threads = 0;
  std::uint64_t StartTime = 0;  // clock ticks after boot
};
// nullopt when `line` is not a whole stat line.
std::optional<ProcessStat> parseProcessStat(std::string_view line);

// A thread of the kernel's own: no program anyone starts.
bool isKernelThread(const ProcessStat& stat);

// Whether the process has ended and waits to be reaped: its main thread is a
// zombie and no other thread is alive. A main thread that ended while other
// threads run (pthread_exit in main) is a zombie too, but its process runs.
bool hasEnded(const ProcessStat& stat);

// The sorted pids of a list of decimal numbers separated by anything else,
// as kthreadd's /proc/2/task/2/children holds its children, into *pids,
// whose memory is used again.
void parsePidList(std::string_view list, std::vector<unsigned>* pids);

// The script argument of a process whose program has the file name
// `program` (its executable's, or argv[0]'s for busybox) and whose arguments
// after argv[0] are `args`, each ended by a NUL as in /proc/PID/cmdline.
// Empty when the program is not an interpreter known here (an editor or a
// pager open on a script does not run it), or when it runs no script: a
// command string (sh -c, python -c, perl -e, node -e), a module (python -m),
// standard input. The options before the script are skipped, with the values
// of those that take one. Whether the file can still be found does not
// matter: a script may have changed directory, or its file may have been
// replaced while it runs. Allocates nothing.
std::string_view scriptArgument(std::string_view program, std::string_view args);

// One entry of /proc/sys/fs/binfmt_misc: an interpreter the kernel runs a
// file of some format through, its command line then being "INTERPRETER
// FILE ARGS..." or, with the flag P, "INTERPRETER FILE ARGV0 ARGS...".
struct BinfmtEntry {
  bool Enabled = false;
  std::string_view Interpreter;  // a full path; empty when the entry has none
  bool PreservesArgv0 = false;   // the flag P
};
BinfmtEntry parseBinfmtEntry(std::string_view entry);

// The entry in use whose interpreter is `interpreter`, among `files`, what
// the files of /proc/sys/fs/binfmt_misc hold: none when its status file says
// "disabled".
std::optional<BinfmtEntry> findBinfmtEntry(const std::vector<std::string>& files,
                                           std::string_view interpreter);

// Whether the file `name` of /proc/sys/fs/binfmt_misc is one to read: an
// entry or the status file. Not "register", which is for writing only (root
// may open it, but its read fails), nor "." and "..".
bool isBinfmtFile(const char* name);

// What the rules read of one process, each part only when it is needed.
// What a call returns stays valid until the object is destroyed.
struct ProcessFiles {
  enum class Link {
    Read,     // the target is in *target
    Denied,   // another user's process
    Missing,  // a kernel thread, a process whose main thread has ended, or
              // one that has gone
  };
  virtual Link executable(std::string_view* target) = 0;  // /proc/PID/exe
  // The executable of a live thread, /proc/PID/task/TID/exe, asked only when
  // the process's own link is Missing: a process whose main thread has ended
  // keeps its program there.
  virtual Link threadExecutable(std::string_view* target) = 0;
  // /proc/PID/stat; empty when it cannot be read.
  virtual std::string_view stat() = 0;
  // /proc/PID/cmdline, whole; empty when it cannot be read.
  virtual std::string_view commandLine() = 0;
  // What the files of /proc/sys/fs/binfmt_misc hold, one string each, its
  // status file included. Asked only for a process that a binfmt_misc
  // interpreter could run under the name.
  virtual std::vector<std::string> binfmtFiles() = 0;

 protected:
  ~ProcessFiles() = default;
};

// The name by which the process equals `wanted` (not empty), the case of
// every letter ignored: the file name of its executable (a live thread's
// when the main thread has ended), or its command name when no executable
// can be read (another user's process); the file name of argv[0]; of the
// file that a binfmt_misc interpreter runs; or of the script that an
// interpreter runs.
// Empty when none equals `wanted`, and for kernel threads and ended
// processes.
std::string_view matchedName(ProcessFiles& files, std::string_view wanted);

// Several names asked at once, for a scan that looks for them all.
struct NamesAsked {
  // Whether `name` equals a name asked for, the case of every letter ignored.
  virtual bool asks(std::string_view name) = 0;
  // Takes a name that asks() accepted; false when no later name is needed.
  virtual bool take(std::string_view name) = 0;

 protected:
  ~NamesAsked() = default;
};

// Gives `asked` each name of the process that it asks for, in the order
// matchedName tries them: for each name asked, the first one taken that
// equals it is the one matchedName gives. The names stay valid until `files`
// reads again. Gives none for kernel threads and ended processes.
void findNames(ProcessFiles& files, NamesAsked& asked);

// The name a process is listed under when no name is asked for: the file
// name of its executable, else its command name. Empty for an ended process.
std::string_view listedName(ProcessFiles& files);

// Whether a failed read of a process's file in /proc (errno `err`) says only
// that the process has gone (ENOENT, ESRCH) or is closed to us (EACCES).
// Any other failure (no descriptor, no memory, an I/O error) leaves what the
// process is unknown, and so the whole list: no answer.
bool isGoneOrDenied(int err);

// The name that "IMAGENAME eq NAME" asks for: NAME without the blanks and
// tabs around it (filterValue). nullopt when the filter is not of that form
// (the words compared in any ASCII case).
std::optional<std::string_view> imageNameFilter(std::string_view filter);
std::string_view filterValue(std::string_view value);

// Appends the line tasklist /NH /FO CSV prints for a process: its name in
// GBK, as a Chinese Windows prints it, and its pid.
void appendTasklistRow(std::string& out, std::string_view name, std::string_view pid);

}  // namespace text

#endif  // SENTREL_TEXT_PROCESS_NAME_H_
