// Threads on the real system, either backend.
#include "platform/threads.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <new>
#include <stdexcept>
#include <string>

#include "platform/clock.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <unistd.h>
#endif

namespace {

#ifdef _WIN32
using ThreadId = DWORD;
ThreadId currentThread() { return GetCurrentThreadId(); }
void waitUntilGone(ThreadId id) {
  // No handle: the thread is gone already.
  HANDLE thread = OpenThread(SYNCHRONIZE, FALSE, id);
  if (thread == nullptr) return;
  EXPECT_EQ(WaitForSingleObject(thread, 60000), WAIT_OBJECT_0);
  CloseHandle(thread);
}
#else
using ThreadId = pid_t;
ThreadId currentThread() { return gettid(); }
void waitUntilGone(ThreadId id) {
  std::string task = "/proc/self/task/" + std::to_string(id);
  while (access(task.c_str(), F_OK) == 0) platform::sleepFor(1'000'000);
}
#endif

// Whatever a body throws ends its own thread, never the program: once the
// thread is gone, the test is still here.
TEST(Threads, AnExceptionEndsItsThreadAlone) {
  const std::function<void()> throws[] = {
      [] { throw std::bad_alloc(); }, [] { throw std::runtime_error("a worker's fault"); },
      [] { throw 42; }, [] { std::function<void()>()(); },  // a moved-from body: bad_function_call
  };
  for (const std::function<void()>& thrower : throws) {
    std::atomic<ThreadId> id{0};
    std::function<void()> body = [&id, thrower] {
      id = currentThread();
      thrower();
    };
    ASSERT_TRUE(platform::startThread(body));
    EXPECT_FALSE(body) << "the thread took the body";
    while (id.load() == 0) platform::sleepFor(1'000'000);
    waitUntilGone(id.load());
  }
}

}  // namespace
