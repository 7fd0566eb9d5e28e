// A Linux stand-in for Windows' cmd, as far as Sentrel uses it:
//
//   cmd /C start TITLE PATH [ARGS...]
//
// Starts PATH with ARGS in a session of its own, detached from cmd, with its
// standard handles on /dev/null and nothing else inherited, and exits at once
// without waiting for it, as `start` does on Windows.

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>

#include <string>
#include <string_view>

extern char** environ;

namespace {

bool equalsIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

void report(std::string_view text) {
  ssize_t n = write(2, text.data(), text.size());
  (void)n;
}

// Starts argv[0] (searched on PATH when it has no slash). Returns 0 or the
// error number. Spawned with vfork semantics, so a program that cannot be
// executed is reported here and not lost in a child.
int spawnDetached(char** argv) {
  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attr;
  posix_spawn_file_actions_init(&actions);
  posix_spawnattr_init(&attr);

  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addclosefrom_np(&actions, 3);

  // Whatever the caller ignored or blocked (SIGPIPE often) is not passed on.
  sigset_t all, none;
  sigfillset(&all);
  sigemptyset(&none);
  posix_spawnattr_setsigdefault(&attr, &all);
  posix_spawnattr_setsigmask(&attr, &none);
  posix_spawnattr_setflags(&attr,
                           POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);

  pid_t pid = 0;
  int err = posix_spawnp(&pid, argv[0], &actions, &attr, argv, environ);
  posix_spawnattr_destroy(&attr);
  posix_spawn_file_actions_destroy(&actions);
  return err;
}

}  // namespace

int main(int argc, char** argv) {
  // The program becomes init's (or a subreaper's) child once cmd exits; cmd
  // never waits for it.
  if (argc < 5 || !equalsIgnoringCase(argv[1], "/c") || !equalsIgnoringCase(argv[2], "start")) {
    report("The syntax of the command is incorrect.\n");
    return 1;
  }
  char** program = argv + 4;
  if (program[0][0] == '\0') {
    report("The system cannot find the file .\n");
    return 1;
  }
  if (int err = spawnDetached(program)) {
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
