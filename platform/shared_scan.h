// Scans shared by the threads waiting for one: one walk over a list answers
// every question asked before it began.
#ifndef SENTREL_PLATFORM_SHARED_SCAN_H_
#define SENTREL_PLATFORM_SHARED_SCAN_H_

#include <condition_variable>
#include <cstddef>
#include <functional>
#include <mutex>
#include <new>
#include <span>
#include <utility>
#include <vector>

namespace platform {

// Threads ask; one scan at a time answers. A thread that asks while no scan
// runs makes the scan itself, on its own thread, for every question waiting
// then; a question asked while a scan runs waits for the next scan, which
// the first of its askers to wake up makes. So every answer comes from a scan
// that began after its question, and a thousand questions asked at once cost
// a scan or two rather than a thousand.
//
// `Question` is the asker's own record, which the scan fills in: it lives
// on the asker's stack, which waits until the scan is over.
template <class Question>
class SharedScans {
 public:
  // Answers every question of the span, all in one walk; false when the scan
  // cannot finish, and then no question has an answer. Should not throw: a
  // throw counts as false.
  using Scan = std::function<bool(std::span<Question* const> questions)>;

  explicit SharedScans(Scan scan) : Scan_(std::move(scan)) {}
  SharedScans(const SharedScans&) = delete;
  SharedScans& operator=(const SharedScans&) = delete;

  // Asks `question` and waits for a scan that began after this call to
  // answer it: that scan's result.
  bool ask(Question& question) {
    Waiter me;
    me.Asked = &question;
    std::unique_lock<std::mutex> lock(Lock);
    try {
      Waiting.push_back(&me);
    } catch (const std::bad_alloc&) {
      return false;
    }
    while (!me.Answered) {
      if (Scanning) {
        me.Wake.wait(lock);
        continue;
      }
      // This thread scans for all the questions waiting. The other list
      // is empty between scans, and keeps its memory for the next one.
      std::swap(Waiting, Batch);
      Scanning = true;
      try {
        Questions.clear();
        for (Waiter* waiter : Batch) Questions.push_back(waiter->Asked);
      } catch (const std::bad_alloc&) {
        finish(false);
        break;
      }
      lock.unlock();
      bool done = false;
      try {
        done = Scan_(std::span<Question* const>(Questions));
      } catch (...) {
        // Not to be: every thread waiting would wait for ever.
      }
      lock.lock();
      finish(done);
    }
    return me.Finished;
  }

  // The questions waiting for the next scan; for tests, which ask from
  // several threads and must know when a question is in.
  std::size_t waiting() {
    std::lock_guard<std::mutex> lock(Lock);
    return Waiting.size();
  }

  // Scans made so far.
  std::size_t scans() {
    std::lock_guard<std::mutex> lock(Lock);
    return Scans;
  }

 private:
  struct Waiter {
    Question* Asked = nullptr;
    std::condition_variable Wake;
    bool Answered = false, Finished = false;
  };

  // Under the lock: answers the scan's questions, and wakes the first
  // question of the next scan, whose thread makes it.
  void finish(bool done) {
    Scanning = false;
    ++Scans;
    for (Waiter* waiter : Batch) {
      waiter->Answered = true;
      waiter->Finished = done;
      waiter->Wake.notify_one();
    }
    Batch.clear();
    if (!Waiting.empty()) Waiting.front()->Wake.notify_one();
  }

  Scan Scan_;
  std::mutex Lock;
  bool Scanning = false;
  std::size_t Scans = 0;
  std::vector<Waiter*> Waiting, Batch;
  std::vector<Question*> Questions;  // the scan's, as it takes them
};

}  // namespace platform

#endif  // SENTREL_PLATFORM_SHARED_SCAN_H_
