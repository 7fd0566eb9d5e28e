#include "app/pending_threads.h"

namespace {

// Keeps the bodies that are still held, in order; a started one was taken
// and is empty. Swaps and erasing at the end never throw.
void dropStarted(std::vector<std::function<void()>>& pending) {
  std::size_t kept = 0;
  for (std::function<void()>& body : pending)
    if (body) pending[kept++].swap(body);
  pending.erase(pending.begin() + static_cast<std::ptrdiff_t>(kept), pending.end());
}

}  // namespace

void startPending(std::vector<std::function<void()>>& pending, ThreadStarter start) {
  try {
    // A thread that runs has its body; one left behind would run twice. An
    // empty body could only end its thread: it is dropped.
    for (std::function<void()>& body : pending)
      if (body && start(body)) body = nullptr;
  } catch (...) {
    dropStarted(pending);
    throw;
  }
  dropStarted(pending);
}
