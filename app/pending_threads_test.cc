#include "app/pending_threads.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <new>
#include <string>
#include <vector>

namespace {

// A thread starter that answers by a script, one letter per call: S starts
// (takes the body, kept here as the thread), F has no thread, T throws
// std::bad_alloc. Past the script every call starts.
struct ScriptedStarter {
  std::string Script;
  std::size_t Calls = 0;
  std::vector<std::function<void()>> Threads;
};
ScriptedStarter* starter = nullptr;

bool scriptedStart(std::function<void()>& body) {
  char answer = starter->Calls < starter->Script.size() ? starter->Script[starter->Calls] : 'S';
  ++starter->Calls;
  if (answer == 'T') throw std::bad_alloc();
  if (answer == 'F') return false;
  starter->Threads.emplace_back();
  starter->Threads.back().swap(body);
  return true;
}

// What running each body records: its number.
std::vector<int> ran;

std::vector<int> runAll(const std::vector<std::function<void()>>& bodies) {
  ran.clear();
  for (const std::function<void()>& body : bodies) {
    EXPECT_TRUE(body) << "an empty body would end its thread at once";
    if (body) body();
  }
  return ran;
}

// Every task gets exactly one worker, however the tries fail or throw, and
// what is still pending after each try is exactly what has not started, in
// order.
TEST(PendingThreads, EveryBodyStartsOnceAcrossRetries) {
  struct Case {
    const char* Name;
    std::string Script;
    int Tries;  // tries until nothing is pending
  };
  const Case cases[] = {
      {"all at once", "", 1},
      {"no thread for some", "SFSFF", 2},
      {"no thread at all, twice", "FFFFFFFFFF", 3},
      {"throws at the first", "T", 2},
      {"throws after some started", "SSTSS", 2},
      {"throws after one had no thread", "FSTF", 3},
      {"fails, then throws on the retry", "SFFSSFTS", 3},
      {"throws at the last", "SSSST", 2},
  };
  const int kBodies = 5;
  for (const Case& c : cases) {
    ScriptedStarter scripted;
    scripted.Script = c.Script;
    starter = &scripted;
    std::vector<std::function<void()>> pending;
    for (int i = 0; i < kBodies; ++i) pending.push_back([i] { ran.push_back(i); });
    int tries = 0;
    while (!pending.empty() && tries < 10) {
      ++tries;
      try {
        startPending(pending, scriptedStart);
      } catch (const std::bad_alloc&) {
      }
      // Started and pending together hold each body once; pending keeps its
      // order.
      std::vector<int> held = runAll(pending);
      EXPECT_TRUE(std::is_sorted(held.begin(), held.end())) << c.Name;
      std::vector<int> started = runAll(scripted.Threads);
      held.insert(held.end(), started.begin(), started.end());
      std::sort(held.begin(), held.end());
      std::vector<int> each{0, 1, 2, 3, 4};
      EXPECT_EQ(held, each) << c.Name << ", try " << tries;
    }
    EXPECT_EQ(tries, c.Tries) << c.Name;
    EXPECT_TRUE(pending.empty()) << c.Name;
    EXPECT_EQ(scripted.Threads.size(), static_cast<std::size_t>(kBodies)) << c.Name;
  }
  starter = nullptr;
}

// A body that was already empty could only end its thread at once: it is
// dropped, never started nor tried for ever.
TEST(PendingThreads, EmptyBodyIsNotKept) {
  ScriptedStarter scripted;
  scripted.Script = "FFF";
  starter = &scripted;
  std::vector<std::function<void()>> pending{[] { ran.push_back(0); }, nullptr,
                                             [] { ran.push_back(2); }};
  startPending(pending, scriptedStart);
  EXPECT_EQ(runAll(pending), (std::vector<int>{0, 2}));
  EXPECT_EQ(scripted.Calls, 2u);
  starter = nullptr;
}

}  // namespace
