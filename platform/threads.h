// Threads that are never joined.
// platform.h says what every header of this folder promises.
#ifndef SENTREL_PLATFORM_THREADS_H_
#define SENTREL_PLATFORM_THREADS_H_

#include <functional>

namespace platform {

// Runs `body` on a new thread that is never joined, with a small stack (the
// program's threads only probe, format and write). True when the thread runs:
// it took `body`, which is left empty. False when the system has no thread to
// give: `body` is left as it was, for the caller to try again later. Nothing
// is copied, so nothing here throws. An exception that `body` lets out ends
// its own thread, never the program.
bool startThread(std::function<void()>& body);
// The same for a body made for this call alone, lost when no thread can be
// had. Making it may throw std::bad_alloc, before any thread exists.
inline bool startThread(std::function<void()>&& body) { return startThread(body); }

}  // namespace platform

#endif  // SENTREL_PLATFORM_THREADS_H_
