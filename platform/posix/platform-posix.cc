// Console, files and clock on POSIX systems.
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include "platform/platform.h"

namespace platform {

namespace {

bool consoleOutput = false;

// Writes everything unless a write fails; the rest is then lost.
void writeAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
}

}  // namespace

void initProcess() {
  // A standard descriptor we were started without would be handed to the
  // next file or pipe we open, and our messages would go there: hold each
  // free one with /dev/null.
  for (int fd = 0; fd <= 2; ++fd) {
    if (fcntl(fd, F_GETFD) == -1 && errno == EBADF) {
      int held = ::open("/dev/null", O_RDWR);
      if (held > 2) ::close(held);
    }
  }
  // A reader that goes away must cost us that text, not our life.
  signal(SIGPIPE, SIG_IGN);
  consoleOutput = isatty(STDOUT_FILENO) == 1;
}

bool stdoutIsConsole() { return consoleOutput; }

void writeConsole(std::string_view utf8) { writeAll(STDOUT_FILENO, utf8); }

void writeStdout(std::string_view bytes) { writeAll(STDOUT_FILENO, bytes); }

FileStatus fileStatus(const char* name) {
  // The name itself, not what a link points to: a dangling link exists, so
  // the template is never written through it to wherever it points.
  struct stat st;
  if (::lstat(name, &st) == 0) return FileStatus::Exists;
  return errno == ENOENT || errno == ENOTDIR ? FileStatus::Missing : FileStatus::Unknown;
}

WriteResult writeNewFile(const char* name, std::string_view bytes) {
  int fd = ::open(name, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) return WriteResult::NotCreated;
  bool ok = true;
  while (ok && !bytes.empty()) {
    ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0)
      ok = false;
    else
      bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  if (::close(fd) != 0) ok = false;
  return ok ? WriteResult::Written : WriteResult::Partial;
}

void removeFile(const char* name) { ::unlink(name); }

ReadFile openForRead(const char* name) {
  int fd;
  do {
    fd = ::open(name, O_RDONLY | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  return ReadFile{fd};
}

long readSome(ReadFile file, char* buf, std::size_t size) {
  for (;;) {
    ssize_t n = ::read(static_cast<int>(file.Handle), buf, size);
    if (n < 0 && errno == EINTR) continue;
    return n < 0 ? -1 : static_cast<long>(n);
  }
}

void closeFile(ReadFile file) {
  if (file.Handle >= 0) ::close(static_cast<int>(file.Handle));
}

TimeOfDay localTimeOfDay() {
  time_t now = ::time(nullptr);
  struct tm local;
  if (::localtime_r(&now, &local) == nullptr) ::gmtime_r(&now, &local);
  return TimeOfDay{local.tm_hour, local.tm_min, local.tm_sec};
}

void sleepFor(std::int64_t ns) {
  if (ns <= 0) return;
  struct timespec left;
  left.tv_sec = static_cast<time_t>(ns / 1'000'000'000);
  left.tv_nsec = static_cast<long>(ns % 1'000'000'000);
  while (::nanosleep(&left, &left) != 0 && errno == EINTR) {
  }
}

void waitForever() {
  for (;;) ::pause();
}

}  // namespace platform
