// The program's threads, started as the system gives them: a body that gets
// no thread now waits for the next try.
#ifndef SENTREL_APP_PENDING_THREADS_H_
#define SENTREL_APP_PENDING_THREADS_H_

#include <functional>
#include <vector>

// Starts a thread that runs `body`, as platform::startThread does: true when
// it took `body`, leaving it empty; false, with `body` as it was, when there
// is no thread now.
using ThreadStarter = bool (*)(std::function<void()>& body);

// Starts each body in `pending` with `start`. The bodies that got no thread
// stay in `pending`, in their order, each once; those that did leave it, each
// once. That holds when `start` throws too: what it took has left, what it
// left is still pending, and the exception goes on to the caller. Nothing
// else here throws.
void startPending(std::vector<std::function<void()>>& pending, ThreadStarter start);

#endif  // SENTREL_APP_PENDING_THREADS_H_
