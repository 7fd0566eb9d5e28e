// A Linux stand-in for Windows' cmd, as far as Sentrel uses it:
//
//   cmd /C start TITLE PATH [ARGS...]
//
// Starts PATH (searched on PATH when it has no slash) with ARGS in a session of
// its own, with its standard handles on /dev/null, nothing else inherited and
// every signal at its default, and exits at once without waiting for it, as
// `start` does on Windows. The program is a grandchild, so it is never cmd's
// child: once cmd's short-lived middle child exits, init (or a subreaper)
// adopts it.

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <string_view>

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

void resetSignals() {
  KernelSigaction action;
  for (int sig = 1; sig < 64; ++sig) {
    if (sig != SIGKILL && sig != SIGSTOP)
      syscall(SYS_rt_sigaction, sig, &action, nullptr, sizeof action.Mask);
  }
  uint64_t none = 0;
  syscall(SYS_rt_sigprocmask, SIG_SETMASK, &none, nullptr, sizeof none);
}

// Marks every descriptor from 3 up close-on-exec; the error pipe must stay
// open until the exec itself.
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

[[noreturn]] void execDetached(char** argv, int errorPipe) {
  int null = open("/dev/null", O_RDWR);
  if (null < 0 || dup2(null, 0) < 0 || dup2(null, 1) < 0 || dup2(null, 2) < 0) {
    int err = errno;
    ssize_t n = write(errorPipe, &err, sizeof err);
    (void)n;
    _exit(127);
  }
  closeOthersOnExec();
  setsid();
  resetSignals();
  execvp(argv[0], argv);
  int err = errno;
  ssize_t n = write(errorPipe, &err, sizeof err);
  (void)n;
  _exit(127);
}

// Starts argv[0]; returns 0 once it runs, or the error number that kept it
// from running.
int startDetached(char** argv) {
  int pipeFds[2];
  if (pipe2(pipeFds, O_CLOEXEC) != 0) return errno;
  pid_t middle = fork();
  if (middle < 0) {
    int err = errno;
    close(pipeFds[0]);
    close(pipeFds[1]);
    return err;
  }
  if (middle == 0) {
    close(pipeFds[0]);
    pid_t program = fork();
    if (program == 0) execDetached(argv, pipeFds[1]);
    if (program < 0) {
      int err = errno;
      ssize_t n = write(pipeFds[1], &err, sizeof err);
      (void)n;
    }
    _exit(0);
  }
  close(pipeFds[1]);
  int status = 0;
  while (waitpid(middle, &status, 0) < 0 && errno == EINTR) {
  }
  // End of file once the program has been executed (the pipe closes on exec);
  // an error number when it could not be.
  int err = 0;
  ssize_t n = 0;
  do {
    n = read(pipeFds[0], &err, sizeof err);
  } while (n < 0 && errno == EINTR);
  close(pipeFds[0]);
  return n == sizeof err ? err : 0;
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
