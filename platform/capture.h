// Keeping what a command prints, up to kCaptureLimit bytes: the receiver
// behind runAndCapture, shared by both backends.
#ifndef SENTREL_PLATFORM_CAPTURE_H_
#define SENTREL_PLATFORM_CAPTURE_H_

#include <string>
#include <string_view>

namespace platform {

// Appends what of `chunk` still fits under kCaptureLimit to `kept`. False
// when memory ran out: what was kept is then incomplete.
bool keepOutput(std::string& kept, std::string_view chunk);

}  // namespace platform

#endif  // SENTREL_PLATFORM_CAPTURE_H_
