#include "platform/capture.h"

#include <gtest/gtest.h>

#include "platform/platform.h"

namespace platform {
namespace {

TEST(Capture, KeepsUpToTheLimitWhateverTheChunks) {
  std::string kept;
  const std::string chunk(4093, 'x');
  std::size_t handed = 0;
  while (handed < kCaptureLimit + 10000) {
    ASSERT_TRUE(keepOutput(kept, chunk));
    ASSERT_TRUE(keepOutput(kept, ""));
    handed += chunk.size();
  }
  EXPECT_EQ(kept.size(), kCaptureLimit);
  EXPECT_EQ(kept.find_first_not_of('x'), std::string::npos);
}

}  // namespace
}  // namespace platform
