// What both backends share of running a command: finding the program,
// handing its output over, and keeping it, up to kCaptureLimit bytes, for
// runAndCapture.
#ifndef SENTREL_PLATFORM_CAPTURE_H_
#define SENTREL_PLATFORM_CAPTURE_H_

#include <optional>
#include <string>
#include <string_view>

#include "platform/platform.h"

namespace platform {

// The program for a bare command name, as the backend's `resolve` finds it:
// Ran with its path; NotStarted when nothing is found; NoResources when
// memory ran out.
struct Resolved {
  RunStatus Status = RunStatus::NotStarted;
  std::string Program;
};
Resolved resolveProgram(std::string_view name,
                        std::optional<std::string> (*resolve)(std::string_view));

// Appends what of `chunk` still fits under kCaptureLimit to `kept`. May
// throw std::bad_alloc.
void keepOutput(std::string& kept, std::string_view chunk);

// Hands `chunk` to `receive` unless it failed before. False once it has
// failed: it ran out of memory.
bool handOutput(const OutputReceiver& receive, std::string_view chunk, bool taken);

}  // namespace platform

#endif  // SENTREL_PLATFORM_CAPTURE_H_
