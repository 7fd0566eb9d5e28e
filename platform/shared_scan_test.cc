// Shared scans, with a scan of the test's own that the test holds open while
// questions come in: which scan answers which question follows from the
// order of the test's steps, not from the threads' timing.
#include "platform/shared_scan.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <new>
#include <span>
#include <thread>
#include <vector>

namespace {

struct Question {
  int Id = 0;
  int AnsweredBy = 0;  // the scan's number, from 1
  int Answers = 0;
};

// A scan that records what it was asked, and can be held before it answers.
struct HeldScan {
  std::mutex Lock;
  std::condition_variable Changed;
  std::vector<std::vector<int>> Asked;  // each scan's questions, by id
  int Begun = 0;
  int Held = 0;           // scans from number 1 to Held wait for release()
  int Released = 0;       // those let go so far
  std::vector<int> Fail;  // the numbers of the scans that fail

  bool scan(std::span<Question* const> questions) {
    std::unique_lock<std::mutex> lock(Lock);
    int number = ++Begun;
    std::vector<int> ids;
    for (Question* q : questions) ids.push_back(q->Id);
    Asked.push_back(ids);
    Changed.notify_all();
    Changed.wait(lock, [&] { return number > Held || number <= Released; });
    bool fails = std::find(Fail.begin(), Fail.end(), number) != Fail.end();
    if (!fails) {
      for (Question* q : questions) {
        q->AnsweredBy = number;
        ++q->Answers;
      }
    }
    return !fails;
  }
  void waitBegun(int number) {
    std::unique_lock<std::mutex> lock(Lock);
    Changed.wait(lock, [&] { return Begun >= number; });
  }
  void release(int number) {
    std::lock_guard<std::mutex> lock(Lock);
    Released = number;
    Changed.notify_all();
  }
};

// Waits until `count` questions wait for the next scan.
template <class Scans>
void waitForQueue(Scans& scans, std::size_t count) {
  while (scans.waiting() < count) std::this_thread::yield();
}

using Scans = platform::SharedScans<Question>;

TEST(SharedScans, QuestionsAskedDuringAScanShareTheNext) {
  HeldScan held;
  held.Held = 1;
  Scans scans([&held](std::span<Question* const> q) { return held.scan(q); });
  Question a{1}, b{2}, c{3}, d{4};
  bool answered[4] = {};
  std::thread first([&] { answered[0] = scans.ask(a); });
  held.waitBegun(1);
  // Asked while scan 1 runs: neither may take its answer.
  std::thread second([&] { answered[1] = scans.ask(b); });
  std::thread third([&] { answered[2] = scans.ask(c); });
  waitForQueue(scans, 2);
  held.release(1);
  first.join();
  second.join();
  third.join();
  // Asked after both: a scan of its own.
  answered[3] = scans.ask(d);

  ASSERT_EQ(held.Asked.size(), 3u);
  EXPECT_EQ(held.Asked[0], (std::vector<int>{1}));
  std::sort(held.Asked[1].begin(), held.Asked[1].end());
  EXPECT_EQ(held.Asked[1], (std::vector<int>{2, 3}));
  EXPECT_EQ(held.Asked[2], (std::vector<int>{4}));
  const struct {
    Question* Q;
    int By;
  } want[] = {{&a, 1}, {&b, 2}, {&c, 2}, {&d, 3}};
  for (const auto& w : want) {
    EXPECT_EQ(w.Q->AnsweredBy, w.By) << "question " << w.Q->Id;
    EXPECT_EQ(w.Q->Answers, 1) << "question " << w.Q->Id;
  }
  for (bool finished : answered) EXPECT_TRUE(finished);
  EXPECT_EQ(scans.scans(), 3u);
  EXPECT_EQ(scans.waiting(), 0u);
}

TEST(SharedScans, AScanThatFailsAnswersEveryWaiterWithNoAnswer) {
  HeldScan held;
  held.Held = 1;
  held.Fail = {2};
  Scans scans([&held](std::span<Question* const> q) { return held.scan(q); });
  Question first{1};
  std::vector<Question> during(5);
  for (std::size_t i = 0; i < during.size(); ++i) during[i].Id = static_cast<int>(i) + 2;
  std::atomic<int> finished{0};
  std::thread holder([&] { finished += scans.ask(first); });
  held.waitBegun(1);
  std::vector<std::thread> askers;
  for (Question& q : during) askers.emplace_back([&] { finished += scans.ask(q); });
  waitForQueue(scans, during.size());
  held.release(1);
  holder.join();
  for (std::thread& t : askers) t.join();
  // Only the held scan's question had an answer; the failed scan took the
  // five others at once, and none of them has one.
  EXPECT_EQ(finished.load(), 1);
  ASSERT_EQ(held.Asked.size(), 2u);
  EXPECT_EQ(held.Asked[1].size(), during.size());
  for (const Question& q : during) EXPECT_EQ(q.Answers, 0) << "question " << q.Id;
  // The next scan answers again.
  Question after{9};
  EXPECT_TRUE(scans.ask(after));
  EXPECT_EQ(after.AnsweredBy, 3);
}

TEST(SharedScans, AScanThatThrowsIsNoAnswerAndTheNextScanRuns) {
  int calls = 0;
  Scans scans([&calls](std::span<Question* const>) -> bool {
    if (++calls == 1) throw std::bad_alloc();
    return true;
  });
  Question q;
  EXPECT_FALSE(scans.ask(q));
  EXPECT_TRUE(scans.ask(q));
}

// Many threads asking over and over: one scan at a time, each question
// answered once by a scan that began after it was asked. Run under
// ThreadSanitizer too.
TEST(SharedScans, ManyThreadsAskingAtOnce) {
  std::atomic<int> running{0}, overlaps{0}, begun{0};
  Scans scans([&](std::span<Question* const> questions) {
    if (running.fetch_add(1) != 0) ++overlaps;
    int number = ++begun;
    for (Question* q : questions) {
      q->AnsweredBy = number;
      ++q->Answers;
    }
    std::this_thread::yield();
    running.fetch_sub(1);
    return true;
  });
  constexpr int kThreads = 32, kRounds = 200;
  std::atomic<int> wrong{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([&] {
      for (int round = 0; round < kRounds; ++round) {
        Question q;
        // A scan already begun when the question is asked cannot answer it.
        int before = begun.load();
        if (!scans.ask(q) || q.Answers != 1 || q.AnsweredBy <= before) ++wrong;
      }
    });
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(wrong.load(), 0);
  EXPECT_EQ(overlaps.load(), 0);
  EXPECT_EQ(static_cast<int>(scans.scans()), begun.load());
}

}  // namespace
