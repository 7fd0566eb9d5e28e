// The probe's own scan of /proc against the tasklist stand-in it replaces,
// on live processes: the two must give the same answer at every check.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/processes.h"
#include "supervisor/probe.h"
#include "text/process_name.h"

namespace {

// The folder of this test program: the build folder, with the stand-ins in
// standins/ and the test programs in testbin/.
std::string buildFolder() {
  char self[4096];
  ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
  std::string path(self, n > 0 ? static_cast<std::size_t>(n) : 0);
  return path.substr(0, path.rfind('/') + 1);
}

// Waits up to a minute: a loaded machine starts processes slowly.
bool waitFor(const std::function<bool()>& done) {
  auto end = std::chrono::steady_clock::now() + std::chrono::minutes(1);
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

void writeFile(const std::string& path, const std::string& content, mode_t mode) {
  std::ofstream(path, std::ios::binary) << content;
  chmod(path.c_str(), mode);
}

// The processes of one test, each in a session of its own, killed at the end.
// argv[0] is a full path; they get the test's environment.
struct Processes {
  std::vector<pid_t> Pids;
  ~Processes() {
    for (pid_t pid : Pids) {
      kill(-pid, SIGKILL);
      waitpid(pid, nullptr, 0);
    }
  }
  pid_t start(const std::vector<std::string>& argv, const std::string& cwd) {
    pid_t pid = fork();
    if (pid == 0) {
      setsid();
      int null = open("/dev/null", O_RDWR);
      dup2(null, 0);
      dup2(null, 1);
      dup2(null, 2);
      if (chdir(cwd.c_str()) != 0) _exit(127);
      std::vector<char*> args;
      for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
      args.push_back(nullptr);
      execv(args[0], args.data());
      _exit(127);
    }
    Pids.push_back(pid);
    return pid;
  }
};

// Runs the probe with PATH holding `folder` alone, where tasklist is either
// the build's own stand-in or a copy of it, which is started.
std::optional<bool> probeWith(const std::string& folder, std::string_view name, ProbeMemo& memo) {
  std::string old = getenv("PATH") ? getenv("PATH") : "";
  setenv("PATH", folder.c_str(), 1);
  std::optional<bool> answer = isProcessRunning(name, memo);
  setenv("PATH", old.c_str(), 1);
  return answer;
}

TEST(ProbeInProcess, SameAnswerAsTheStandInAtEveryCheck) {
  const std::string build = buildFolder();
  const std::string standins = build + "standins";
  const std::string idle = build + "testbin/idle";
  ASSERT_EQ(access((standins + "/tasklist").c_str(), X_OK), 0) << "build the stand-ins first";
  ASSERT_EQ(access(idle.c_str(), X_OK), 0) << "build the idle test program first";

  char tmpl[] = "/tmp/sentrel-probe-XXXXXX";
  const std::string dir = mkdtemp(tmpl);
  const std::string started = dir + "/started";
  mkdir(started.c_str(), 0755);
  ASSERT_EQ(system(("cp '" + standins + "/tasklist' '" + started + "/'").c_str()), 0);
  // The probe works in-process with the build's stand-in on PATH, and
  // starts the copy, which is another file.
  setenv("PATH", standins.c_str(), 1);
  ASSERT_TRUE(platform::ownTasklistOnPath());
  setenv("PATH", started.c_str(), 1);
  ASSERT_FALSE(platform::ownTasklistOnPath());
  // What the processes below find python3 through (env).
  setenv("PATH", "/usr/bin:/bin", 1);

  const std::string tag = "dt" + std::to_string(getpid());
  auto copyIdle = [&](const std::string& name) {
    std::string path = dir + "/" + name;
    EXPECT_EQ(system(("cp '" + idle + "' '" + path + "'").c_str()), 0);
    return path;
  };
  const std::string loop = "while :; do sleep 1; done\n";
  const std::string pyLoop = "import time\nwhile True:\n    time.sleep(1)\n";
  writeFile(dir + "/" + tag + "-worker.sh", "#!/bin/sh\n" + loop, 0755);
  writeFile(dir + "/" + tag + "-bashx.sh", loop, 0644);
  writeFile(dir + "/" + tag + "-job.py", pyLoop, 0644);
  writeFile(dir + "/" + tag + "-env.py", "#!/usr/bin/env python3\n" + pyLoop, 0755);
  const std::string after = copyIdle(tag + "-after");
  const std::string flag = dir + "/go";
  writeFile(dir + "/" + tag + "-execs.sh",
            "#!/bin/sh\nwhile [ ! -e '" + flag + "' ]; do sleep 0.05; done\nexec '" + after + "'\n",
            0755);
  const std::string real = copyIdle(tag + "-real");
  symlink(real.c_str(), (dir + "/" + tag + "-alias").c_str());

  Processes procs;
  procs.start({copyIdle(tag + "-idle")}, dir);
  procs.start({"/bin/sh", tag + "-worker.sh"}, dir);
  procs.start({"/bin/bash", "-x", tag + "-bashx.sh"}, dir);
  procs.start({"/usr/bin/python3", "-u", tag + "-job.py"}, dir);
  procs.start({dir + "/" + tag + "-env.py"}, dir);
  pid_t alias = procs.start({dir + "/" + tag + "-alias"}, dir);
  procs.start({copyIdle(tag + "-中文")}, dir);
  procs.start({copyIdle(tag + "-äö")}, dir);
  procs.start({dir + "/" + tag + "-execs.sh"}, dir);
  pid_t zombie = procs.start({copyIdle(tag + "-zombie")}, dir);
  kill(zombie, SIGKILL);  // not reaped until the end

  const std::vector<std::string> names = {
      tag + "-idle",
      "DT" + tag.substr(2) + "-IDLE",
      tag + "-worker.sh",
      tag + "-bashx.sh",
      tag + "-job.py",
      tag + "-env.py",
      tag + "-alias",
      tag + "-real",
      tag + "-中文",
      tag + "-äö",
      tag + "-zombie",
      tag + "-execs.sh",
      tag + "-after",
      "run",
      "info",
      "",
      "python3",
      "-u",
      "Console",
      " " + tag + "-idle",
  };
  // Every process is past its start (env has become python3, python3 has
  // read its script), as the stand-in sees it.
  ProbeMemo none;
  for (const char* ready :
       {"-idle", "-worker.sh", "-bashx.sh", "-job.py", "-env.py", "-alias", "-中文", "-execs.sh"})
    ASSERT_TRUE(waitFor([&] { return probeWith(started, tag + ready, none) == true; })) << ready;
  ASSERT_TRUE(waitFor([&] {
    return readFile("/proc/" + std::to_string(zombie) + "/stat").find(") Z ") != std::string::npos;
  }));

  // One memo per name, as each worker keeps its own.
  std::map<std::string, ProbeMemo> memos;
  // What happens before each round of checks, after the first.
  const std::vector<std::pair<const char*, std::function<void()>>> steps = {
      {"nothing changed", [] {}},
      {"a process execs into another program",
       [&] {
         writeFile(flag, "", 0644);
         // Through the stand-in, which names the process as the rules do
         // wherever it runs (a program under a binfmt_misc emulator has the
         // emulator as its executable).
         ProbeMemo once;
         ASSERT_TRUE(waitFor([&] { return probeWith(started, tag + "-after", once) == true; }));
       }},
      {"a process is killed and reaped",
       [&] {
         kill(alias, SIGKILL);
         waitpid(alias, nullptr, 0);
       }},
      {"nothing changed again", [] {}},
  };
  std::map<std::string, std::vector<bool>> seen;
  for (const auto& [step, change] : steps) {
    change();
    for (const std::string& name : names) {
      ProbeMemo fresh;
      std::optional<bool> here = probeWith(standins, name, memos[name]);
      std::optional<bool> standIn = probeWith(started, name, fresh);
      EXPECT_EQ(here, standIn) << "after: " << step << "; name: \"" << name << "\"";
      seen[name].push_back(here.value_or(false));
    }
  }
  // The table has cases on both sides, and the changes changed answers.
  EXPECT_EQ(seen[tag + "-idle"], (std::vector<bool>{true, true, true, true}));
  EXPECT_EQ(seen[tag + "-äö"], (std::vector<bool>{false, false, false, false}));
  EXPECT_EQ(seen[tag + "-execs.sh"], (std::vector<bool>{true, false, false, false}));
  EXPECT_EQ(seen[tag + "-after"], (std::vector<bool>{false, true, true, true}));
  EXPECT_EQ(seen[tag + "-alias"], (std::vector<bool>{true, true, false, false}));
  EXPECT_EQ(seen[""], (std::vector<bool>{true, true, true, true}));

  // Many workers asking at once, each with memos of its own, as a thousand
  // tasks do at start: the scans they share give each worker the stand-in's
  // answer. python3 is left out: other programs' copies come and go.
  std::map<std::string, std::optional<bool>> standIn;
  for (const std::string& name : names) {
    ProbeMemo fresh;
    if (name != "python3") standIn[name] = probeWith(started, name, fresh);
  }
  // PATH is set once: setenv is no call for threads to race with.
  setenv("PATH", standins.c_str(), 1);
  constexpr int kWorkers = 16;
  std::atomic<int> ready{0};
  std::mutex wrongLock;
  std::vector<std::string> wrong;
  std::vector<std::thread> workers;
  for (int w = 0; w < kWorkers; ++w)
    workers.emplace_back([&, w] {
      std::map<std::string, ProbeMemo> own;
      for (++ready; ready.load() < kWorkers;) std::this_thread::yield();
      for (int round = 0; round < 3; ++round)
        for (std::size_t i = 0; i < standIn.size(); ++i) {
          auto at = std::next(standIn.begin(), static_cast<long>((i + w) % standIn.size()));
          if (isProcessRunning(at->first, own[at->first]) == at->second) continue;
          std::lock_guard<std::mutex> lock(wrongLock);
          wrong.push_back(at->first);
        }
    });
  for (std::thread& worker : workers) worker.join();
  setenv("PATH", "/usr/bin:/bin", 1);
  EXPECT_TRUE(wrong.empty()) << wrong.size() << " answers differ, the first for \""
                             << (wrong.empty() ? "" : wrong[0]) << "\"";
  system(("rm -rf '" + dir + "'").c_str());
}

TEST(ProbeInProcess, AStandInReplacedOnPathCountsWithinASecond) {
  const std::string standins = buildFolder() + "standins";
  // In the build folder: a second name of a file must be on its file system.
  std::string tmpl = buildFolder() + "path-test-XXXXXX";
  const std::string dir = mkdtemp(tmpl.data());
  const std::string tasklist = dir + "/tasklist";
  // A second name of the build's stand-in is the same file.
  ASSERT_EQ(link((standins + "/tasklist").c_str(), tasklist.c_str()), 0);
  std::string old = getenv("PATH") ? getenv("PATH") : "";
  setenv("PATH", dir.c_str(), 1);
  EXPECT_TRUE(platform::ownTasklistOnPath());
  // A copy put in its place, on the same PATH, is another program.
  writeFile(tasklist + ".new", readFile(tasklist), 0755);
  ASSERT_EQ(rename((tasklist + ".new").c_str(), tasklist.c_str()), 0);
  EXPECT_TRUE(waitFor([] { return !platform::ownTasklistOnPath(); }));
  setenv("PATH", old.c_str(), 1);
  system(("rm -rf '" + dir + "'").c_str());
}

// A scan that cannot read binfmt_misc's entries cannot tell whether a
// program runs through an interpreter registered there: it is no answer.
// Here a process whose arguments name the program, as an emulator's would,
// makes the scan read them, with descriptors for all but that read. The
// probe runs the scan itself, the build's stand-in being on PATH: a scan
// that cannot finish must reach the worker as no answer, never as "not
// running", which would start a second copy.
TEST(ProbeInProcess, BinfmtEntriesThatCannotBeReadAreNoAnswer) {
  const std::string standins = buildFolder() + "standins";
  ASSERT_EQ(access((standins + "/tasklist").c_str(), X_OK), 0) << "build the stand-ins first";
  // The system's sleep, which runs natively wherever this test runs (the
  // arm64 build of this test under qemu included), given a duration that
  // names the program asked for, as an emulator's first argument would.
  const std::string name = "86400." + std::to_string(getpid());
  Processes processes;
  processes.start({"/bin/sleep", name}, "/");
  ASSERT_TRUE(waitFor([&] {
    return readFile("/proc/" + std::to_string(processes.Pids[0]) + "/cmdline").find(name) !=
           std::string::npos;
  }));
  pid_t child = fork();
  if (child == 0) {
    // binfmt_misc mounted, as it is where emulators are registered: in a
    // mount namespace of this child's own when it is not.
    const char* binfmt = "/proc/sys/fs/binfmt_misc";
    if (access((std::string(binfmt) + "/status").c_str(), F_OK) != 0 &&
        (unshare(CLONE_NEWNS) != 0 || mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) ||
         mount("binfmt_misc", binfmt, "binfmt_misc", 0, nullptr) != 0))
      _exit(77);
    // Descriptors 3 and 4: one for /proc, one for a file of a process or
    // for binfmt_misc's folder, none for an entry in it.
    close_range(3, ~0U, 0);
    auto limit = [](rlim_t files) {
      struct rlimit limit;
      getrlimit(RLIMIT_NOFILE, &limit);
      limit.rlim_cur = files;
      setrlimit(RLIMIT_NOFILE, &limit);
    };
    // An emulator such as qemu-user keeps descriptors of its own, and the
    // limit then counts them: the room it leaves must be the two wanted.
    limit(5);
    int room = 0;
    while (room < 8 && open("/dev/null", O_RDONLY) >= 0) ++room;
    close_range(3, ~0U, 0);
    if (room != 2) _exit(78);
    // Deciding that the stand-in is its own takes the probe no descriptor.
    setenv("PATH", standins.c_str(), 1);
    if (!platform::ownTasklistOnPath()) _exit(3);
    auto probe = [&](rlim_t files) {
      limit(files);
      ProbeMemo none;
      return isProcessRunning(name, none);
    };
    std::optional<bool> limited = probe(5), unlimited = probe(6);
    _exit(limited ? 1 : !unlimited ? 2 : *unlimited ? 4 : 0);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  if (WEXITSTATUS(status) == 77)
    GTEST_SKIP() << "binfmt_misc is not mounted, and mounting it needs root";
  if (WEXITSTATUS(status) == 78)
    GTEST_SKIP() << "a descriptor limit does not leave the room it says here (an emulator)";
  EXPECT_NE(WEXITSTATUS(status), 1) << "a scan that could not read binfmt_misc answered";
  EXPECT_NE(WEXITSTATUS(status), 2) << "a scan with the descriptors it needs gave no answer";
  EXPECT_NE(WEXITSTATUS(status), 3) << "the build's stand-in was not the probe's own";
  EXPECT_NE(WEXITSTATUS(status), 4) << "sleep was taken for the program its argument names";
}

TEST(ProbeInProcess, AProcessIsKnownByItsStartTimeNotByItsPidAlone) {
  // A child, not this process: an emulator such as qemu-user answers a
  // program's reads of its own /proc entry itself, with no start time.
  const std::string idle = buildFolder() + "testbin/idle";
  ASSERT_EQ(access(idle.c_str(), X_OK), 0) << "build the idle test program first";
  Processes processes;
  pid_t child = processes.start({idle}, "/");
  const std::string name = "idle";
  ProbeMemo none;
  ASSERT_TRUE(waitFor([&] { return probeWith(buildFolder() + "standins", name, none) == true; }));
  std::optional<text::ProcessStat> stat =
      text::parseProcessStat(readFile("/proc/" + std::to_string(child) + "/stat"));
  ASSERT_TRUE(stat);
  EXPECT_TRUE(platform::processNamedNow({child, stat->StartTime}, name, name));
  // The same pid with another start time is another process.
  EXPECT_FALSE(platform::processNamedNow({child, stat->StartTime + 1}, name, name));
  EXPECT_FALSE(platform::processNamedNow({child, stat->StartTime}, name + "x", name));
  // Found under another spelling than before: its line is another line.
  EXPECT_FALSE(platform::processNamedNow({child, stat->StartTime}, "IDLE", "IDLE"));
}

}  // namespace
