// Running commands on POSIX systems with posix_spawn.
#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <new>
#include <optional>
#include <vector>

#include "platform/command_rules.h"
#include "platform/commands.h"
#include "platform/subprocess.h"
#include "platform/threads.h"

extern char** environ;

namespace platform {

namespace {

// The system is short of something that may come back: descriptors, memory,
// processes.
bool isShortage(int err) {
  return err == EMFILE || err == ENFILE || err == ENOMEM || err == EAGAIN || err == ENOBUFS;
}

// A read that failed leaves the output cut where it failed: no answer.
RunStatus readFailure(int err) {
  return isShortage(err) ? RunStatus::NoResources : RunStatus::Abnormal;
}

std::optional<std::string> resolve(std::string_view name) {
  const char* path = std::getenv("PATH");
  if (path == nullptr) return std::nullopt;
  return resolveOnPosixPath(
      name, path, [](const std::string& candidate) { return isExecutableFile(candidate); });
}

// Spawns `program` with `fds` as its standard input, output and error. Only
// those three descriptors reach the child, and it gets default signal
// handling back (we ignore SIGPIPE). The child's pid, or -1 with the reason
// in *err.
pid_t spawn(const std::string& program, std::string_view name, const std::vector<std::string>& args,
            const int fds[3], int* err) {
  std::vector<std::string> argvStore;
  argvStore.emplace_back(name);
  argvStore.insert(argvStore.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& a : argvStore) argv.push_back(a.data());
  argv.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  for (int i = 0; i < 3; ++i) posix_spawn_file_actions_adddup2(&actions, fds[i], i);
#if defined(__GLIBC__) && (__GLIBC__ > 2 || (__GLIBC__ == 2 && __GLIBC_MINOR__ >= 34))
  posix_spawn_file_actions_addclosefrom_np(&actions, 3);
#endif

  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  sigset_t none, defaults;
  sigemptyset(&none);
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGPIPE);
  posix_spawnattr_setsigmask(&attr, &none);
  posix_spawnattr_setsigdefault(&attr, &defaults);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

  pid_t pid = -1;
  *err = posix_spawn(&pid, program.c_str(), &actions, &attr, argv.data(), environ);
  if (*err != 0) pid = -1;
  posix_spawnattr_destroy(&attr);
  posix_spawn_file_actions_destroy(&actions);
  return pid;
}

// The child's wait status; nullopt when it cannot be had (the kernel reaped
// the child itself, as it does when SIGCHLD is ignored).
std::optional<int> waitFor(pid_t pid) {
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return std::nullopt;
  }
  return status;
}

// Reaps the children started without waiting, so that no zombie is left
// behind however many restarts happen. One thread serves them all: a thread
// made and ended for each restart would change this process's memory map
// twice a restart, and while a thousand restarts do that at once, whoever
// reads our command line (a scan of the process list among them) waits for
// the map. The shells it waits for exit at once, so it looks soon after a
// start and then less and less often: a shell that hangs costs a look a
// second, and keeps none of the others from being reaped.
class Reaper {
 public:
  // False when the reaping thread cannot be had; the caller reaps instead.
  bool add(pid_t pid) {
    std::lock_guard<std::mutex> lock(Lock);
    try {
      Pending.push_back(pid);
    } catch (const std::bad_alloc&) {
      return false;
    }
    if (!ThreadStarted && !(ThreadStarted = startThread([this] { loop(); }))) {
      Pending.pop_back();
      return false;
    }
    PidAdded = true;
    Wake.notify_one();
    return true;
  }

 private:
  void loop() {
    std::unique_lock<std::mutex> lock(Lock);
    auto pause = kFirstLook;
    for (;;) {
      std::erase_if(Pending, [](pid_t pid) {
        int status = 0;
        pid_t got = ::waitpid(pid, &status, WNOHANG);
        return got == pid || (got < 0 && errno != EINTR);
      });
      if (PidAdded) pause = kFirstLook;
      PidAdded = false;
      if (Pending.empty()) {
        Wake.wait(lock, [this] { return PidAdded; });
      } else {
        Wake.wait_for(lock, pause, [this] { return PidAdded; });
        pause = std::min(pause * 2, kLastLook);
      }
    }
  }

  static constexpr std::chrono::milliseconds kFirstLook{2}, kLastLook{1000};
  std::mutex Lock;
  std::condition_variable Wake;
  std::vector<pid_t> Pending;
  bool ThreadStarted = false;  // the reaping thread runs
  bool PidAdded = false;       // a pid came since the last look
};

// Never destroyed: its thread may be waiting while the program exits.
Reaper& reaper() {
  static auto* one = new Reaper;
  return *one;
}

int openNull(int flags) { return ::open("/dev/null", flags | O_CLOEXEC); }

void closeAll(std::initializer_list<int> fds) {
  for (int fd : fds)
    if (fd >= 0) ::close(fd);
}

}  // namespace

bool isExecutableFile(const std::string& path, std::uint64_t* device, std::uint64_t* inode) {
  struct stat st;
  if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || ::access(path.c_str(), X_OK) != 0)
    return false;
  if (device) *device = st.st_dev;
  if (inode) *inode = st.st_ino;
  return true;
}

long systemRead(std::intptr_t pipe, char* buf, std::size_t size, unsigned long* error) {
  ssize_t n = ::read(static_cast<int>(pipe), buf, size);
  if (n < 0) *error = static_cast<unsigned long>(errno);
  return static_cast<long>(n);
}

RunStatus readOutput(int out, int err, const OutputReceiver& receive, PipeRead read) {
  // The buffer lives on the worker's stack: the output passes through it,
  // never all of it at once.
  char buf[4096];
  bool taken = true;
  RunStatus failed = RunStatus::Ran;
  struct pollfd polls[2] = {{out, POLLIN, 0}, {err, POLLIN, 0}};
  int live = 2;
  while (live > 0 && failed == RunStatus::Ran) {
    if (::poll(polls, 2, -1) < 0) {
      if (errno != EINTR) failed = readFailure(errno);
      continue;
    }
    for (int i = 0; i < 2 && failed == RunStatus::Ran; ++i) {
      if (polls[i].fd < 0 || polls[i].revents == 0) continue;
      unsigned long error = 0;
      long n = read(polls[i].fd, buf, sizeof buf, &error);
      if (n < 0 && error == EINTR) continue;
      if (n < 0) {
        failed = readFailure(static_cast<int>(error));
      } else if (n == 0) {
        ::close(polls[i].fd);
        polls[i].fd = -1;
        --live;
      } else if (i == 0) {
        taken = handOutput(receive, std::string_view(buf, static_cast<std::size_t>(n)), taken);
      }
    }
  }
  closeAll({polls[0].fd, polls[1].fd});
  if (failed != RunStatus::Ran) return failed;
  return taken ? RunStatus::Ran : RunStatus::NoResources;
}

RunStatus runAndRead(std::string_view name, const std::vector<std::string>& args,
                     const OutputReceiver& receive) {
  Resolved found = resolveProgram(name, resolve);
  if (found.Status != RunStatus::Ran) return found.Status;

  int in = openNull(O_RDONLY);
  int out[2] = {-1, -1}, err[2] = {-1, -1};
  if (in < 0 || ::pipe2(out, O_CLOEXEC) != 0 || ::pipe2(err, O_CLOEXEC) != 0) {
    int why = errno;
    closeAll({in, out[0], out[1], err[0], err[1]});
    return isShortage(why) ? RunStatus::NoResources : RunStatus::NotStarted;
  }
  const int fds[3] = {in, out[1], err[1]};
  int spawnError = 0;
  pid_t pid = -1;
  try {
    pid = spawn(found.Program, name, args, fds, &spawnError);
  } catch (const std::bad_alloc&) {
    spawnError = ENOMEM;
  }
  closeAll({in, out[1], err[1]});
  if (pid < 0) {
    closeAll({out[0], err[0]});
    return isShortage(spawnError) ? RunStatus::NoResources : RunStatus::NotStarted;
  }

  RunStatus read = readOutput(out[0], err[0], receive);
  std::optional<int> status = waitFor(pid);
  if (read != RunStatus::Ran) return read;
  if (!status || !WIFEXITED(*status)) return RunStatus::Abnormal;
  return WEXITSTATUS(*status) == 0 ? RunStatus::Ran : RunStatus::Failed;
}

bool startWithoutWaiting(std::string_view name, const std::vector<std::string>& args,
                         std::string_view) {
  try {
    std::optional<std::string> program = resolve(name);
    if (!program) return false;

    int fds[3] = {openNull(O_RDONLY), openNull(O_WRONLY), openNull(O_WRONLY)};
    pid_t pid = -1;
    int err = 0;
    if (fds[0] >= 0 && fds[1] >= 0 && fds[2] >= 0) pid = spawn(*program, name, args, fds, &err);
    closeAll({fds[0], fds[1], fds[2]});
    if (pid < 0) return false;

    // Nobody waits for the started program. With no thread to reap it,
    // reap in place: the shell we start exits at once.
    if (!reaper().add(pid)) waitFor(pid);
    return true;
  } catch (const std::bad_alloc&) {
    return false;
  }
}

}  // namespace platform
