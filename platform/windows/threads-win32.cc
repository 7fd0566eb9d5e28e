// Threads on Windows.
#include <functional>
#include <memory>
#include <new>

#include "platform/threads.h"
#include "platform/windows/win32.h"

namespace platform {

namespace {

// Reserved, not committed: a thread touches only the pages it uses.
constexpr SIZE_T kThreadStack = 256u << 10;

// The last edge of every thread: an exception that gets this far ends this
// thread alone.
DWORD WINAPI threadMain(LPVOID body) {
  std::unique_ptr<std::function<void()>> owned(static_cast<std::function<void()>*>(body));
  try {
    (*owned)();
  } catch (...) {
  }
  return 0;
}

}  // namespace

bool startThread(std::function<void()>& body) {
  // The block the thread takes exists before the thread does, and the body
  // moves in and, on failure, back out by swaps, which cannot throw.
  auto* owned = new (std::nothrow) std::function<void()>;
  if (owned == nullptr) return false;
  owned->swap(body);
  HANDLE thread = CreateThread(nullptr, kThreadStack, threadMain, owned,
                               STACK_SIZE_PARAM_IS_A_RESERVATION, nullptr);
  if (thread == nullptr) {
    owned->swap(body);
    delete owned;
    return false;
  }
  CloseHandle(thread);
  return true;
}

}  // namespace platform
