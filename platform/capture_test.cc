#include "platform/capture.h"

#include <gtest/gtest.h>

#include <cstring>

#include "platform/platform.h"

namespace platform {
namespace {

TEST(Capture, KeepsUpToTheLimitThenReadsIntoScratch) {
  CaptureSink sink;
  char scratch[16];
  std::size_t handed = 0;
  // Reads that fill what they are given, then a short one, past the limit.
  while (handed < kCaptureLimit + 100) {
    ReadSpace space = captureSpace(sink, scratch, sizeof scratch, 4096);
    long got = static_cast<long>(space.Size > 7 && handed % 3 == 0 ? space.Size - 7 : space.Size);
    std::memset(space.Data, 'x', static_cast<std::size_t>(got));
    captureRead(sink, space, got);
    if (!space.InKept) {
      EXPECT_EQ(space.Data, scratch);
    }
    handed += static_cast<std::size_t>(got);
  }
  EXPECT_EQ(sink.Kept.size(), kCaptureLimit);
  EXPECT_EQ(sink.Kept.find_first_not_of('x'), std::string::npos);
  EXPECT_FALSE(sink.OutOfMemory);
}

TEST(Capture, NothingArrivedKeepsNothing) {
  CaptureSink sink;
  char scratch[4];
  for (long got : {0L, -1L}) {
    ReadSpace space = captureSpace(sink, scratch, sizeof scratch, 4096);
    captureRead(sink, space, got);
    EXPECT_EQ(sink.Kept, "");
  }
}

TEST(Capture, OutputCutShortByMemoryIsNoAnswer) {
  CaptureSink sink;
  sink.Kept = "\"notepad.exe\",\"42\"";
  Captured whole = capturedFrom(sink);
  EXPECT_EQ(whole.Status, RunStatus::Ran);
  EXPECT_EQ(whole.Output, "\"notepad.exe\",\"42\"");

  sink.Kept = "\"note";
  sink.OutOfMemory = true;
  Captured cut = capturedFrom(sink);
  EXPECT_EQ(cut.Status, RunStatus::NoResources);
  EXPECT_EQ(cut.Output, "");
}

}  // namespace
}  // namespace platform
