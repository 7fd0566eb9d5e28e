// Console, files and clock on POSIX systems.
#include <errno.h>
#include <fcntl.h>
#include <malloc.h>
#include <pthread.h>
#include <signal.h>
#include <stdlib.h>
#include <string.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <memory>
#include <new>
#ifdef __GLIBCXX__
#include <cxxabi.h>  // abi::__forced_unwind
#endif

#include "platform/console_rules.h"
#include "platform/platform.h"
#include "platform/wake_rules.h"
#include "text/utf8.h"

namespace platform {

namespace {

bool consoleOutput = false;
bool consoleErases = true;
bool ambiguousWide = false;

// Writes everything unless a write fails; the rest is then lost.
bool writeAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

// Keeps `fd` when it is a regular file; closes it otherwise (a FIFO, a device
// or a directory could block us or never end) and gives -1.
int regularOnly(int fd) {
  struct stat st;
  if (fd >= 0 && (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))) {
    ::close(fd);
    return -1;
  }
  return fd;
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
  // An ignored SIGCHLD survives exec: a parent that ignored it would have the
  // kernel reap our children, and we could not learn how a tasklist ended.
  signal(SIGCHLD, SIG_DFL);
#ifdef M_ARENA_MAX
  // Workers spend their lives asleep; an allocator arena per thread would
  // cost more pages than all their work together.
  mallopt(M_ARENA_MAX, 1);
#endif
  consoleOutput = isatty(STDOUT_FILENO) == 1;
  const char* term = getenv("TERM");
  consoleErases = term == nullptr || strcmp(term, "dumb") != 0;
  ambiguousWide = localeDrawsAmbiguousWide(
      characterLocale(getenv("LC_ALL"), getenv("LC_CTYPE"), getenv("LANG")));
}

bool stdoutIsConsole() { return consoleOutput; }

void writeConsole(std::string_view utf8) { writeAll(STDOUT_FILENO, utf8); }

void eraseToLineEnd() { writeAll(STDOUT_FILENO, "\x1b[K"); }

std::optional<int> consoleColumns() {
  struct winsize size;
  if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) != 0 || size.ws_col == 0) return std::nullopt;
  return size.ws_col;
}

bool consoleCanErase() { return consoleErases; }

text::WidthRules consoleWidthRules() { return text::WidthRules{ambiguousWide, false}; }

void writeStdout(std::string_view bytes) { writeAll(STDOUT_FILENO, bytes); }

FileStatus fileStatus(const char* name) {
  // The name itself, not what a link points to: a dangling link exists, so
  // the template is never written through it to wherever it points.
  struct stat st;
  if (::lstat(name, &st) == 0) return FileStatus::Exists;
  return errno == ENOENT || errno == ENOTDIR ? FileStatus::Missing : FileStatus::Unknown;
}

WriteResult writeNewFile(const char* name, std::string_view bytes) {
  // A link planted after fileStatus() looked (in a directory others may
  // write, such as /tmp) must not make us overwrite the file it points to;
  // nor may a FIFO block us. Never writable by others, whatever the umask:
  // the next run would refuse the file.
  int fd = regularOnly(
      ::open(name, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0644));
  if (fd < 0) return WriteResult::NotCreated;
  bool ok = writeAll(fd, bytes);
  if (::close(fd) != 0) ok = false;
  return ok ? WriteResult::Written : WriteResult::Partial;
}

void removeFile(const char* name) { ::unlink(name); }

InputFile openForRead(const char* name) {
  // Non-blocking, so that opening a FIFO cannot wait for a writer; only a
  // regular file is kept, and reads from it never block anyway.
  int fd;
  do {
    fd = ::open(name, O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  } while (fd < 0 && errno == EINTR);
  return InputFile{regularOnly(fd)};
}

bool isOpen(InputFile file) { return file.Handle >= 0; }

long readSome(InputFile file, char* buf, std::size_t size) {
  for (;;) {
    ssize_t n = ::read(static_cast<int>(file.Handle), buf, size);
    if (n < 0 && errno == EINTR) continue;
    return n < 0 ? -1 : static_cast<long>(n);
  }
}

void closeFile(InputFile file) {
  if (isOpen(file)) ::close(static_cast<int>(file.Handle));
}

// A Linux path is bytes: a line runs as it is written.
std::optional<std::string> ansiToUtf8(std::string_view bytes) { return std::string(bytes); }

// The tasklist stand-in writes GBK, as a Chinese Windows does.
unsigned childOutputCodePage() { return 936; }

// Each byte stands alone, so nothing waits for the next piece.
std::string codePageToUtf8Piece(unsigned, CodePageStream&, std::string_view piece, bool) {
  return text::asciiToUtf8(piece);
}

TimeOfDay localTimeOfDay() {
  time_t now = ::time(nullptr);
  struct tm local;
  if (::localtime_r(&now, &local) == nullptr) ::gmtime_r(&now, &local);
  return TimeOfDay{local.tm_hour, local.tm_min, local.tm_sec};
}

void sleepFor(std::int64_t ns) {
  if (ns <= 0) return;
  // CLOCK_MONOTONIC, as nanosleep measures: a change of the wall clock
  // neither shortens nor stretches the sleep.
  struct timespec now;
  ::clock_gettime(CLOCK_MONOTONIC, &now);
  std::int64_t wake =
      wakeTime(static_cast<std::int64_t>(now.tv_sec) * 1'000'000'000 + now.tv_nsec, ns);
  struct timespec until;
  until.tv_sec = static_cast<time_t>(wake / 1'000'000'000);
  until.tv_nsec = static_cast<long>(wake % 1'000'000'000);
  while (::clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &until, nullptr) == EINTR) {
  }
}

void waitForever() {
  for (;;) ::pause();
}

namespace {

// Enough for a probe and a message; sanitizers need room for their own. GCC
// names them with macros, Clang with __has_feature.
#if defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define SENTREL_SANITIZED 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__) || defined(SENTREL_SANITIZED)
constexpr std::size_t kThreadStack = 2u << 20;
#else
constexpr std::size_t kThreadStack = 256u << 10;
#endif

// The last edge of every thread: an exception that gets this far ends this
// thread alone. The unwinding of pthread_exit must go on through.
void* threadMain(void* body) {
  std::unique_ptr<std::function<void()>> owned(static_cast<std::function<void()>*>(body));
  try {
    (*owned)();
#ifdef __GLIBCXX__
  } catch (abi::__forced_unwind&) {
    throw;
#endif
  } catch (...) {
  }
  return nullptr;
}

}  // namespace

bool startThread(std::function<void()>& body) {
  // The block the thread takes exists before the thread does, and the body
  // moves in and, on failure, back out by swaps, which cannot throw.
  auto* owned = new (std::nothrow) std::function<void()>;
  if (owned == nullptr) return false;
  pthread_attr_t attr;
  if (pthread_attr_init(&attr) != 0) {
    delete owned;
    return false;
  }
  pthread_attr_setstacksize(&attr, kThreadStack);
  pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
  owned->swap(body);
  pthread_t thread;
  int rc = pthread_create(&thread, &attr, threadMain, owned);
  pthread_attr_destroy(&attr);
  if (rc != 0) {
    owned->swap(body);
    delete owned;
  }
  return rc == 0;
}

}  // namespace platform
