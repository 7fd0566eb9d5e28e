#ifndef SENTREL_TASKS_READER_H_
#define SENTREL_TASKS_READER_H_

#include <cstddef>
#include <functional>
#include <string_view>

// Reads up to `size` bytes into `buf`: the count, 0 at the end, -1 on error.
using ReadFn = std::function<long(char* buf, std::size_t size)>;

// The reader's buffer starts at kMinLineBuffer and doubles up to
// kMaxLineBuffer; a line together with its line feed must fit.
constexpr std::size_t kMinLineBuffer = 4096;
constexpr std::size_t kMaxLineBuffer = 65536;
// No more of a stream is read than this; a line that does not end within it
// is dropped, as a line too long is.
constexpr std::size_t kMaxReadTotal = 16u << 20;

// Cuts the stream into lines and hands each to `onLine`, without its line
// feed and without one carriage return right before it (or at the very end of
// a last line that has no line feed). Stops silently at the first line too
// long for the buffer or after kMaxReadTotal bytes; after a read error the
// bytes read so far are cut into lines as if the stream had ended there.
void readLines(const ReadFn& read, const std::function<void(std::string_view)>& onLine);

#endif  // SENTREL_TASKS_READER_H_
