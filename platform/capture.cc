#include "platform/capture.h"

#include <algorithm>
#include <new>
#include <utility>

#include "platform/platform.h"

namespace platform {

ReadSpace captureSpace(CaptureSink& sink, char* scratch, std::size_t scratchSize,
                       std::size_t chunk) {
  std::size_t at = sink.Kept.size();
  if (!sink.OutOfMemory && at < kCaptureLimit) {
    std::size_t size = std::min(chunk, kCaptureLimit - at);
    try {
      sink.Kept.resize(at + size);
      return ReadSpace{sink.Kept.data() + at, size, true};
    } catch (const std::bad_alloc&) {
      sink.OutOfMemory = true;
    }
  }
  return ReadSpace{scratch, scratchSize, false};
}

void captureRead(CaptureSink& sink, const ReadSpace& space, long got) {
  if (!space.InKept) return;
  std::size_t arrived = got > 0 ? static_cast<std::size_t>(got) : 0;
  sink.Kept.resize(sink.Kept.size() - space.Size + arrived);
}

Captured capturedFrom(CaptureSink& sink) {
  Captured result;
  if (sink.OutOfMemory) {
    result.Status = RunStatus::NoResources;
  } else {
    result.Status = RunStatus::Ran;
    result.Output = std::move(sink.Kept);
  }
  return result;
}

}  // namespace platform
