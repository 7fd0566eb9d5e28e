// The cost of one check on Linux, by the probe's three ways of answering:
// a program that runs and was found last time (the remembered process), a
// program that does not run (a full scan of /proc, in-process), and the
// same question put to a tasklist that is started (a copy of the stand-in,
// which is another file, as a user's own tasklist would be).
//
// The stand-ins are found in standins/ beside this program, in the build
// folder.
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <unistd.h>

#include <string>

#include "supervisor/probe.h"

namespace {

std::string ownFolder() {
  char self[4096];
  ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
  std::string path(self, n > 0 ? static_cast<std::size_t>(n) : 0);
  return path.substr(0, path.rfind('/'));
}

std::string ownName() {
  char self[4096];
  ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
  std::string path(self, n > 0 ? static_cast<std::size_t>(n) : 0);
  return path.substr(path.rfind('/') + 1);
}

void check(benchmark::State& state, const std::string& path, const std::string& name, bool want) {
  setenv("PATH", path.c_str(), 1);
  ProbeMemo memo;
  for (auto _ : state) {
    std::optional<bool> running = isProcessRunning(name, memo);
    if (running != want) {
      state.SkipWithError("wrong answer");
      break;
    }
  }
}

void BM_RunningRemembered(benchmark::State& state) {
  check(state, ownFolder() + "/standins", ownName(), true);
}

void BM_AbsentFullScan(benchmark::State& state) {
  check(state, ownFolder() + "/standins", "no-such-program", false);
}

// A folder holding a copy of the stand-in, removed at the end.
struct Copy {
  std::string Dir;
  Copy() {
    char tmpl[] = "/tmp/sentrel-check-bench-XXXXXX";
    Dir = mkdtemp(tmpl);
    std::string cmd = "/bin/cp '" + ownFolder() + "/standins/tasklist' '" + Dir + "/'";
    if (system(cmd.c_str()) != 0) Dir.clear();
  }
  ~Copy() {
    std::string cmd = "/bin/rm -rf '" + Dir + "'";
    if (!Dir.empty() && system(cmd.c_str()) != 0) return;
  }
};

void BM_AbsentStartingTheStandIn(benchmark::State& state) {
  static const Copy copy;
  if (copy.Dir.empty()) state.SkipWithError("no copy of the stand-in");
  check(state, copy.Dir, "no-such-program", false);
}

// Wall time: a started tasklist spends its CPU in a process of its own.
BENCHMARK(BM_RunningRemembered)->UseRealTime();
BENCHMARK(BM_AbsentFullScan)->UseRealTime();
BENCHMARK(BM_AbsentStartingTheStandIn)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
