// Keeping a command's standard output while it is read, for both backends:
// up to kCaptureLimit bytes are kept, the rest is read into a scratch buffer
// and thrown away, so the command never blocks on a full pipe. Memory that
// runs out ends the keeping, not the reading.
#ifndef SENTREL_PLATFORM_CAPTURE_H_
#define SENTREL_PLATFORM_CAPTURE_H_

#include <cstddef>
#include <string>

#include "platform/platform.h"

namespace platform {

struct CaptureSink {
  std::string Kept;          // at most kCaptureLimit bytes
  bool OutOfMemory = false;  // memory ran out: what was kept is incomplete
};

// Where the next read goes, and how much it may take.
struct ReadSpace {
  char* Data = nullptr;
  std::size_t Size = 0;
  bool InKept = false;  // at the end of Kept, rather than the scratch buffer
};

// Space for the next read: the end of Kept, at most `chunk` bytes, while it
// may still grow; otherwise the caller's scratch buffer.
ReadSpace captureSpace(CaptureSink& sink, char* scratch, std::size_t scratchSize,
                       std::size_t chunk);

// After a read into `space`: `got` bytes arrived (0 or less: none).
void captureRead(CaptureSink& sink, const ReadSpace& space, long got);

// The result of a command that ran to its end: what was kept, or no answer
// when memory ran out, since output cut short could miss what it is asked
// for.
Captured capturedFrom(CaptureSink& sink);

}  // namespace platform

#endif  // SENTREL_PLATFORM_CAPTURE_H_
