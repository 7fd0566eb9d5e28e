// The POSIX backend's console, files, threads, commands and code pages, on
// the real system.
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <fstream>
#include <functional>
#include <new>
#include <optional>
#include <sstream>
#include <string>

#include "platform/clock.h"
#include "platform/code_page.h"
#include "platform/commands.h"
#include "platform/console.h"
#include "platform/files.h"
#include "platform/platform.h"
#include "platform/subprocess.h"
#include "platform/threads.h"
#include "platform/trust.h"

namespace {

// A fresh directory that is the working directory while the test runs.
struct ScratchDir {
  ScratchDir() {
    char tmpl[] = "/tmp/sentrel-platform-XXXXXX";
    Path = mkdtemp(tmpl);
    Old = getcwd(nullptr, 0);
    EXPECT_EQ(chdir(Path.c_str()), 0);
  }
  ~ScratchDir() {
    EXPECT_EQ(chdir(Old), 0);
    free(Old);
    std::string cmd = "rm -rf '" + Path + "'";
    EXPECT_EQ(system(cmd.c_str()), 0);
  }
  std::string Path;
  char* Old = nullptr;
};

std::string contents(const std::string& path) {
  std::ifstream f(path);
  std::stringstream ss;
  ss << f.rdbuf();
  return ss.str();
}

// What consoleColumns reads while standard output is `fd`.
std::optional<int> columnsOn(int fd) {
  std::fflush(stdout);
  int saved = dup(STDOUT_FILENO);
  dup2(fd, STDOUT_FILENO);
  std::optional<int> columns = platform::consoleColumns();
  dup2(saved, STDOUT_FILENO);
  close(saved);
  return columns;
}

// The width is read at each call, so a resize is followed; a terminal that
// has no size yet, or a pipe, has no width.
TEST(PosixConsole, ColumnsOfTheTerminalNow) {
  int master = posix_openpt(O_RDWR | O_NOCTTY);
  ASSERT_GE(master, 0);
  ASSERT_EQ(grantpt(master), 0);
  ASSERT_EQ(unlockpt(master), 0);
  int terminal = open(ptsname(master), O_RDWR | O_NOCTTY);
  ASSERT_GE(terminal, 0);
  struct Case {
    unsigned short Columns;
    std::optional<int> Want;
  };
  const Case cases[] = {{80, 80}, {20, 20}, {0, std::nullopt}, {300, 300}, {1, 1}};
  for (const Case& c : cases) {
    struct winsize size = {};
    size.ws_row = 24;
    size.ws_col = c.Columns;
    ASSERT_EQ(ioctl(master, TIOCSWINSZ, &size), 0);
    EXPECT_EQ(columnsOn(terminal), c.Want) << c.Columns;
  }
  close(terminal);
  close(master);
  int pipeEnds[2];
  ASSERT_EQ(pipe(pipeEnds), 0);
  EXPECT_EQ(columnsOn(pipeEnds[1]), std::nullopt);
  close(pipeEnds[0]);
  close(pipeEnds[1]);
}

TEST(PosixFiles, TemplateIsNeverWrittenThroughALink) {
  ScratchDir dir;
  { std::ofstream("victim") << "the user's data\n"; }
  ASSERT_EQ(symlink("victim", "tasks.txt"), 0);
  ASSERT_EQ(symlink("nowhere", "dangling.txt"), 0);
  // As if the link had been planted after the existence check.
  EXPECT_EQ(platform::writeNewFile("tasks.txt", "template\n"), platform::WriteResult::NotCreated);
  EXPECT_EQ(platform::writeNewFile("dangling.txt", "template\n"),
            platform::WriteResult::NotCreated);
  EXPECT_EQ(contents("victim"), "the user's data\n");
  EXPECT_NE(access("nowhere", F_OK), 0);
  EXPECT_EQ(platform::writeNewFile("fresh.txt", "template\n"), platform::WriteResult::Written);
  EXPECT_EQ(contents("fresh.txt"), "template\n");
}

TEST(PosixFiles, TemplateIsNeverWritableByOthers) {
  ScratchDir dir;
  mode_t old = umask(0);
  platform::WriteResult written = platform::writeNewFile("tasks.txt", "template\n");
  umask(old);
  ASSERT_EQ(written, platform::WriteResult::Written);
  struct stat st;
  ASSERT_EQ(stat("tasks.txt", &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0644u);
}

// The modes of the file read and of the folders on the way to it; whose they
// are needs more users than one, and the end-to-end tests run as root for
// that. The path at fault is named as the system resolves it.
TEST(PosixFiles, TrustOfTheOpenFileAndItsFolders) {
  ScratchDir dir;
  ASSERT_EQ(mkdir("d", 0755), 0);
  ASSERT_EQ(mkdir("e", 0755), 0);
  { std::ofstream("d/file") << "x"; }
  ASSERT_EQ(symlink("d/file", "link"), 0);
  // A way through a folder that is not above the file, and back up.
  ASSERT_EQ(symlink("../e/../d/./file", "d/back"), 0);
  struct Case {
    mode_t File, Folder, Other;
    platform::TrustFault Want;
    std::string Path;
  };
  const Case cases[] = {
      {0644, 0755, 0755, platform::TrustFault::None, ""},
      {0664, 0775, 0755, platform::TrustFault::None, ""},
      {0666, 0755, 0755, platform::TrustFault::OthersWrite, dir.Path + "/d/file"},
      {0644, 0777, 0755, platform::TrustFault::OthersWrite, dir.Path + "/d"},
      {0644, 01777, 0755, platform::TrustFault::None, ""},
      // Passed through on the way, but holding neither a link nor the file.
      {0644, 0755, 0777, platform::TrustFault::None, ""},
  };
  for (const Case& c : cases) {
    ASSERT_EQ(chmod("d/file", c.File), 0);
    ASSERT_EQ(chmod("d", c.Folder), 0);
    ASSERT_EQ(chmod("e", c.Other), 0);
    for (const char* name : {"d/file", "link", "d/back"}) {
      platform::InputFile f = platform::openForRead(name);
      ASSERT_TRUE(platform::isOpen(f)) << name;
      platform::FileTrust trust = platform::fileTrust(name, f);
      EXPECT_EQ(trust.Fault, c.Want) << name << " " << std::oct << c.File << " in " << c.Folder;
      EXPECT_EQ(trust.Path, c.Path) << name;
      platform::closeFile(f);
    }
  }
}

// A file put in the place of the one opened, as an editor saves, is not the
// one judged: the caller opens it again.
TEST(PosixFiles, TrustOfAFileReplacedSinceItWasOpened) {
  ScratchDir dir;
  { std::ofstream("file") << "old"; }
  { std::ofstream("new") << "new"; }
  platform::InputFile f = platform::openForRead("file");
  ASSERT_TRUE(platform::isOpen(f));
  ASSERT_EQ(rename("new", "file"), 0);
  EXPECT_EQ(platform::fileTrust("file", f).Fault, platform::TrustFault::Changed);
  platform::closeFile(f);
  f = platform::openForRead("file");
  EXPECT_EQ(platform::fileTrust("file", f).Fault, platform::TrustFault::None);
  platform::closeFile(f);
}

TEST(PosixFiles, OnlyRegularFilesOpenForReading) {
  ScratchDir dir;
  ASSERT_EQ(mkfifo("fifo", 0600), 0);
  ASSERT_EQ(mkdir("folder", 0700), 0);
  { std::ofstream("file") << "x"; }
  // Neither waits for a writer that never comes.
  EXPECT_FALSE(platform::isOpen(platform::openForRead("fifo")));
  EXPECT_FALSE(platform::isOpen(platform::openForRead("folder")));
  EXPECT_FALSE(platform::isOpen(platform::openForRead("/dev/zero")));
  EXPECT_FALSE(platform::isOpen(platform::openForRead("missing")));
  platform::InputFile f = platform::openForRead("file");
  ASSERT_TRUE(platform::isOpen(f));
  char buf[4];
  EXPECT_EQ(platform::readSome(f, buf, sizeof buf), 1);
  EXPECT_EQ(platform::readSome(f, buf, sizeof buf), 0);
  platform::closeFile(f);
}

TEST(PosixThreads, BodyRuns) {
  std::atomic<int> ran{0};
  for (int i = 0; i < 4; ++i) {
    std::function<void()> body = [&ran] { ++ran; };
    ASSERT_TRUE(platform::startThread(body));
    EXPECT_FALSE(body) << "the thread took the body";
  }
  while (ran.load() < 4) platform::sleepFor(1'000'000);
}

TEST(PosixCommands, OutputIsKeptUpToTheLimitAndTheRestDrained) {
  // Far more than the limit on both pipes: the child must still run to its
  // end, and only the limit is kept.
  platform::Captured c = platform::runAndCapture(
      "sh", {"-c", "head -c 9000000 /dev/zero; head -c 3000000 /dev/zero >&2; echo end >&2"});
  EXPECT_EQ(c.Status, platform::RunStatus::Ran);
  EXPECT_EQ(c.Output.size(), platform::kCaptureLimit);
  c = platform::runAndCapture("sh", {"-c", "head -c 1000000 /dev/zero >&2; printf 'a\\nb'"});
  EXPECT_EQ(c.Status, platform::RunStatus::Ran);
  EXPECT_EQ(c.Output, "a\nb");
}

// A command ended by a signal did not say all it had to say: what it printed
// before is no answer. One that ends by itself is, whatever its status.
TEST(PosixCommands, HowItEndedIsItsStatus) {
  struct Case {
    const char* Script;
    platform::RunStatus Status;
  };
  const Case cases[] = {
      {"echo partial; kill -KILL $$", platform::RunStatus::Abnormal},
      {"echo partial; kill -SEGV $$", platform::RunStatus::Abnormal},
      {"kill -TERM $$", platform::RunStatus::Abnormal},
      {"echo partial; exit 3", platform::RunStatus::Failed},
      {"exit 1", platform::RunStatus::Failed},
      {"exit 0", platform::RunStatus::Ran},
  };
  for (const Case& c : cases) {
    std::string seen;
    platform::RunStatus status = platform::runAndRead(
        "sh", {"-c", c.Script}, [&](std::string_view piece) { seen += piece; });
    EXPECT_EQ(status, c.Status) << c.Script;
  }
}

// With SIGCHLD ignored, which a parent can leave us, the kernel reaps our
// children itself: how one ended cannot be known, so the run is no answer.
// Start-up gives SIGCHLD its default back.
TEST(PosixCommands, IgnoredSigchldIsUndoneAtStart) {
  struct sigaction was;
  ASSERT_EQ(sigaction(SIGCHLD, nullptr, &was), 0);
  signal(SIGCHLD, SIG_IGN);
  platform::RunStatus ignored = platform::runAndRead("sh", {"-c", "exit 0"}, [](auto) {});
  platform::initProcess();
  struct sigaction now;
  sigaction(SIGCHLD, nullptr, &now);
  platform::RunStatus restored = platform::runAndRead("sh", {"-c", "exit 0"}, [](auto) {});
  sigaction(SIGCHLD, &was, nullptr);
  EXPECT_EQ(ignored, platform::RunStatus::Abnormal);
  EXPECT_EQ(now.sa_handler, SIG_DFL);
  EXPECT_EQ(restored, platform::RunStatus::Ran);
}

// Our children in /proc: those still running, and the zombies.
struct Children {
  int Running = 0, Zombies = 0;
  pid_t Last = 0;  // the last running one
};
Children ownChildren() {
  Children found;
  DIR* proc = opendir("/proc");
  while (dirent* entry = proc ? readdir(proc) : nullptr) {
    std::string stat = contents(std::string("/proc/") + entry->d_name + "/stat");
    std::size_t close = stat.rfind(')');
    if (close == std::string::npos) continue;
    char state = 0;
    int parent = 0;
    if (std::sscanf(stat.c_str() + close + 1, " %c %d", &state, &parent) != 2) continue;
    if (parent != getpid()) continue;
    if (state == 'Z') {
      ++found.Zombies;
    } else {
      ++found.Running;
      found.Last = static_cast<pid_t>(std::atoi(entry->d_name));
    }
  }
  if (proc) closedir(proc);
  return found;
}

// Nobody waits for what startWithoutWaiting starts, yet nothing it started
// stays a zombie, even while one of them never ends.
TEST(PosixCommands, StartedCommandsAreReapedWhileOneHangs) {
  ASSERT_EQ(ownChildren().Zombies, 0);
  ASSERT_TRUE(platform::startWithoutWaiting("sh", {"-c", "exec sleep 30"}));
  for (int i = 0; i < 20; ++i) ASSERT_TRUE(platform::startWithoutWaiting("sh", {"-c", "exit 0"}));
  Children now;
  for (int i = 0; i < 1000; ++i) {
    now = ownChildren();
    if (now.Running + now.Zombies == 1) break;
    platform::sleepFor(10'000'000);
  }
  EXPECT_EQ(now.Zombies, 0);
  EXPECT_EQ(now.Running, 1);  // the sleep
  if (now.Last > 0) kill(now.Last, SIGKILL);
}

// A receiver that runs out of memory makes the run no answer, and the child
// is still drained to its end rather than left blocked on a full pipe.
TEST(PosixCommands, ReceiverOutOfMemoryIsAShortage) {
  int pieces = 0;
  platform::RunStatus status =
      platform::runAndRead("sh", {"-c", "head -c 1000000 /dev/zero"}, [&](std::string_view) {
        ++pieces;
        throw std::bad_alloc();
      });
  EXPECT_EQ(status, platform::RunStatus::NoResources);
  EXPECT_EQ(pieces, 1);
}

// A read that fails, planted after the first piece of output, on either
// pipe: the output is cut there, so the run is no answer, never the end of
// the output. EINTR is no failure: the read is made again.
namespace failing {
int pipe = -1;         // the pipe whose read fails
int piecesBefore = 0;  // pieces of 100 bytes read before the failure
int failures = 0;      // reads that fail, one after the other
int error = 0;
}  // namespace failing

long failingRead(std::intptr_t pipe, char* buf, std::size_t size, unsigned long* error) {
  if (pipe != failing::pipe || failing::failures == 0)
    return platform::systemRead(pipe, buf, size, error);
  if (failing::piecesBefore > 0) {
    --failing::piecesBefore;
    return platform::systemRead(pipe, buf, std::min<std::size_t>(size, 100), error);
  }
  --failing::failures;
  *error = static_cast<unsigned long>(failing::error);
  return -1;
}

TEST(PosixCommands, ReadErrorIsNoAnswer) {
  struct Case {
    const char* Name;
    bool OnErrors;  // the error pipe fails, not the output
    int Error;
    platform::RunStatus Status;
  };
  const Case cases[] = {
      {"I/O error", false, EIO, platform::RunStatus::Abnormal},
      {"bad descriptor", false, EBADF, platform::RunStatus::Abnormal},
      {"no memory", false, ENOMEM, platform::RunStatus::NoResources},
      {"no buffers", false, ENOBUFS, platform::RunStatus::NoResources},
      {"on the error pipe", true, EIO, platform::RunStatus::Abnormal},
      {"interrupted", false, EINTR, platform::RunStatus::Ran},
  };
  const std::string output(3000, 'o');
  for (const Case& c : cases) {
    int out[2], err[2];
    ASSERT_EQ(pipe(out), 0);
    ASSERT_EQ(pipe(err), 0);
    ASSERT_EQ(write(out[1], output.data(), output.size()), static_cast<ssize_t>(output.size()));
    ASSERT_EQ(write(err[1], output.data(), output.size()), static_cast<ssize_t>(output.size()));
    close(out[1]);
    close(err[1]);
    failing::pipe = c.OnErrors ? err[0] : out[0];
    failing::piecesBefore = 1;
    failing::failures = 1;
    failing::error = c.Error;
    std::string seen;
    platform::RunStatus status = platform::readOutput(
        out[0], err[0], [&seen](std::string_view piece) { seen += piece; }, failingRead);
    EXPECT_EQ(status, c.Status) << c.Name;
    if (c.Status == platform::RunStatus::Ran) {
      EXPECT_EQ(seen, output) << c.Name;
    } else if (!c.OnErrors) {
      EXPECT_EQ(seen.size(), 100u) << c.Name;
    }
    // Both pipes are closed, whatever the end.
    EXPECT_EQ(fcntl(out[0], F_GETFD), -1) << c.Name;
    EXPECT_EQ(fcntl(err[0], F_GETFD), -1) << c.Name;
  }
}

TEST(PosixCommands, MissingCommandIsNotStarted) {
  platform::Captured c = platform::runAndCapture("sentrel-no-such-command", {});
  EXPECT_EQ(c.Status, platform::RunStatus::NotStarted);
  EXPECT_EQ(c.Output, "");
  EXPECT_FALSE(platform::startWithoutWaiting("sentrel-no-such-command", {}));
}

TEST(PosixCommands, NoDescriptorsIsAShortageNotAnEmptyAnswer) {
  // Lower the limit to the descriptors open now, so that no pipe can be had.
  struct rlimit old;
  ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &old), 0);
  int highest = open("/dev/null", O_RDONLY);
  ASSERT_GE(highest, 0);
  close(highest);
  struct rlimit tight = old;
  tight.rlim_cur = static_cast<rlim_t>(highest);
  ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &tight), 0);
  platform::Captured c = platform::runAndCapture("sh", {"-c", "echo hello"});
  ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &old), 0);
  EXPECT_EQ(c.Status, platform::RunStatus::NoResources);
  EXPECT_EQ(c.Output, "");
}

// The tasklist stand-in writes GBK, which the probe decodes itself; this
// system has no tables for other code pages, whose text keeps only its ASCII.
TEST(PosixCodePage, ChildrenWriteGbkAndOtherCodePagesKeepAscii) {
  EXPECT_EQ(platform::childOutputCodePage(), 936u);
  platform::CodePageStream stream;
  EXPECT_EQ(platform::codePageToUtf8Piece(850, stream, "a\x9A.exe", false), "a\xEF\xBF\xBD.exe");
  EXPECT_EQ(stream.Pending, "");
}

}  // namespace
