// A Linux stand-in for Windows' cmd, as far as Sentrel uses it:
//
//   cmd /C start TITLE PATH [ARGS...]
//
// Starts PATH (searched on PATH when it has no slash) with ARGS in a session of
// its own, with its standard handles on /dev/null, nothing else inherited and
// every signal at its default, and exits at once without waiting for it, as
// `start` does on Windows. Once cmd has exited, init (or a subreaper) adopts
// the program.
//
// The program is started with vfork, which lends it cmd's memory until the
// exec instead of copying it: when many programs are restarted at once,
// no cmd holds its memory locked for a copy that anyone reading its command
// line, such as a scan of the process list, would have to wait for.

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <string>
#include <string_view>
#include <vector>

#include "text/lower.h"
#include "tools/standin.h"

namespace {

void report(std::string_view text) {
  ssize_t n = write(2, text.data(), text.size());
  (void)n;
}

// The kernel's own sigaction record (x86-64 and the generic layout). The C
// library refuses to touch the signals it reserves for itself, yet an ignored
// one would still be inherited through exec, so they are reset directly.
struct KernelSigaction {
  void (*Handler)(int) = SIG_DFL;
  unsigned long Flags = 0;
  void (*Restorer)() = nullptr;
  uint64_t Mask = 0;
};

// Every signal the kernel has, real-time ones up to the last included.
void resetSignals() {
  KernelSigaction action;
  for (int sig = 1; sig < _NSIG; ++sig) {
    if (sig != SIGKILL && sig != SIGSTOP)
      syscall(SYS_rt_sigaction, sig, &action, nullptr, sizeof action.Mask);
  }
  uint64_t none = 0;
  syscall(SYS_rt_sigprocmask, SIG_SETMASK, &none, nullptr, sizeof none);
}

// Marks every descriptor from 3 up close-on-exec.
void closeOthersOnExec() {
  if (syscall(SYS_close_range, 3U, ~0U, CLOSE_RANGE_CLOEXEC) == 0) return;
  // Kernels before 5.11.
  DIR* dir = opendir("/proc/self/fd");
  if (!dir) return;
  while (dirent* entry = readdir(dir)) {
    int fd = atoi(entry->d_name);
    if (fd >= 3 && fd != dirfd(dir)) fcntl(fd, F_SETFD, FD_CLOEXEC);
  }
  closedir(dir);
}

// The files to try for `file`, in order, as execvp tries them: the file
// itself when it holds a slash, else the file in each folder of PATH (the C
// library's default when PATH is unset; an empty entry is the current
// folder).
std::vector<std::string> candidates(const char* file) {
  if (strchr(file, '/')) return {file};
  const char* path = getenv("PATH");
  std::string_view folders = path ? path : "/bin:/usr/bin";
  std::vector<std::string> found;
  for (;;) {
    std::size_t end = folders.find(':');
    std::string_view folder = folders.substr(0, end);
    found.push_back(folder.empty() ? std::string(file) : std::string(folder) + "/" + file);
    if (end == std::string_view::npos) break;
    folders.remove_prefix(end + 1);
  }
  return found;
}

// What a file that the kernel cannot run by itself (ENOEXEC), a script
// without a "#!" line, is run as, as execvp does: /bin/sh, the file, and
// the rest of the arguments.
std::vector<char*> shellArguments(const std::string& file, char** argv) {
  std::vector<char*> args = {const_cast<char*>("/bin/sh"), const_cast<char*>(file.c_str())};
  for (char** arg = argv + 1; *arg; ++arg) args.push_back(*arg);
  args.push_back(nullptr);
  return args;
}

// Everything the vfork child needs to start the program, made before the
// fork: execvp may allocate, which a child that shares cmd's memory must
// not, so the child calls only execve, on each file in turn.
struct Launch {
  char** Argv;
  bool Searched;  // the files come from PATH
  std::vector<std::string> Files;
  std::vector<std::vector<char*>> Scripts;  // for each file
};

Launch prepareLaunch(char** argv) {
  Launch launch{argv, strchr(argv[0], '/') == nullptr, candidates(argv[0]), {}};
  for (const std::string& file : launch.Files) launch.Scripts.push_back(shellArguments(file, argv));
  return launch;
}

// The child's part: returns only when no file runs, with the error number
// execvp would give. A file that is missing, or that this user may not run,
// sends the search on to the next folder; any other error ends it.
int execFirst(const Launch& launch) {
  bool denied = false;
  for (std::size_t i = 0; i < launch.Files.size(); ++i) {
    execve(launch.Files[i].c_str(), launch.Argv, environ);
    if (errno == ENOEXEC) execve("/bin/sh", launch.Scripts[i].data(), environ);
    if (!launch.Searched) return errno;
    switch (errno) {
      case EACCES:
        denied = true;
        break;
      case ENOENT:
      case ESTALE:
      case ENOTDIR:
      case ENODEV:
      case ETIMEDOUT:
        break;
      default:
        return errno;
    }
  }
  return denied ? EACCES : errno;
}

// Starts argv[0]; returns 0 once it runs, or the error number that kept it
// from running. What the program inherits from cmd is set here first: every
// signal at its default and none blocked, no descriptor but the three.
int startDetached(char** argv) {
  resetSignals();
  closeOthersOnExec();
  // The child borrows cmd's memory until its exec. It reports an error
  // through a pipe that the exec closes, not through that memory: under
  // qemu-user, which runs arm64 programs on other machines, vfork is a fork.
  const Launch launch = prepareLaunch(argv);
  int pipeFds[2];
  if (pipe2(pipeFds, O_CLOEXEC) != 0) return errno;
  pid_t pid = vfork();
  if (pid == 0) {
    int null = open("/dev/null", O_RDWR);
    int err;
    if (null >= 0 && dup2(null, 0) >= 0 && dup2(null, 1) >= 0 && dup2(null, 2) >= 0) {
      if (null > 2) close(null);
      setsid();
      err = execFirst(launch);
    } else {
      err = errno;
    }
    ssize_t n = write(pipeFds[1], &err, sizeof err);
    (void)n;
    _exit(127);
  }
  int err = pid < 0 ? errno : 0;
  close(pipeFds[1]);
  // End of file once the program has been executed; an error number when
  // it could not be.
  ssize_t n = 0;
  if (pid > 0) {
    do {
      n = read(pipeFds[0], &err, sizeof err);
    } while (n < 0 && errno == EINTR);
    if (n != sizeof err) err = 0;
  }
  close(pipeFds[0]);
  return err;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 5 || !text::equalsIgnoringAsciiCase(argv[1], "/c") ||
      !text::equalsIgnoringAsciiCase(argv[2], "start")) {
    report("The syntax of the command is incorrect.\n");
    return 1;
  }
  char** program = argv + 4;
  if (int err = program[0][0] ? startDetached(program) : ENOENT) {
    std::string text = "The system cannot find the file ";
    text += program[0];
    text += ": ";
    text += strerror(err);
    text += ".\n";
    report(text);
    return 1;
  }
  return 0;
}
