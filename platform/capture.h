// Keeping what a command prints, up to kCaptureLimit bytes: the receiver
// behind runAndCapture, shared by both backends.
#ifndef SENTREL_PLATFORM_CAPTURE_H_
#define SENTREL_PLATFORM_CAPTURE_H_

#include <string>
#include <string_view>

#include "platform/platform.h"

namespace platform {

// Appends what of `chunk` still fits under kCaptureLimit to `kept`. May
// throw std::bad_alloc.
void keepOutput(std::string& kept, std::string_view chunk);

// Hands `chunk` to `receive` unless it failed before. False once it has
// failed: it ran out of memory.
bool handOutput(const OutputReceiver& receive, std::string_view chunk, bool taken);

}  // namespace platform

#endif  // SENTREL_PLATFORM_CAPTURE_H_
