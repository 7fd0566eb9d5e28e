#include "platform/subprocess.h"

#include <gtest/gtest.h>

#include <new>

#include "platform/commands.h"

namespace platform {
namespace {

TEST(Subprocess, KeepsUpToTheLimitWhateverTheChunks) {
  std::string kept;
  const std::string chunk(4093, 'x');
  std::size_t handed = 0;
  while (handed < kCaptureLimit + 10000) {
    keepOutput(kept, chunk);
    keepOutput(kept, "");
    handed += chunk.size();
  }
  EXPECT_EQ(kept.size(), kCaptureLimit);
  EXPECT_EQ(kept.find_first_not_of('x'), std::string::npos);
}

// A receiver that runs out of memory fails the run's output, once and for
// all: no later chunk reaches it.
TEST(Subprocess, ReceiverOutOfMemoryTakesNothingMore) {
  int calls = 0;
  OutputReceiver receive = [&calls](std::string_view) {
    if (++calls == 2) throw std::bad_alloc();
  };
  bool taken = true;
  for (int i = 0; i < 4; ++i) taken = handOutput(receive, "x", taken);
  EXPECT_FALSE(taken);
  EXPECT_EQ(calls, 2);
}

}  // namespace
}  // namespace platform
