// Threads on POSIX systems.
#include <pthread.h>

#include <cstddef>
#include <functional>
#include <memory>
#include <new>
#ifdef __GLIBCXX__
#include <cxxabi.h>  // abi::__forced_unwind
#endif

#include "platform/threads.h"

namespace platform {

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
