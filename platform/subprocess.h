// Running a command, what both backends share of it: finding the program,
// reading its output and handing it over, and keeping it, up to
// kCaptureLimit bytes, for runAndCapture.
#ifndef SENTREL_PLATFORM_SUBPROCESS_H_
#define SENTREL_PLATFORM_SUBPROCESS_H_

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/commands.h"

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

// One read from a pipe, the read loops' only call that takes bytes: how many
// were read, 0 at the end of the pipe, or -1 with the system's error code in
// *error. The backend's systemRead unless a test puts in one that fails.
using PipeRead = long (*)(std::intptr_t pipe, char* buf, std::size_t size, unsigned long* error);
long systemRead(std::intptr_t pipe, char* buf, std::size_t size, unsigned long* error);

// The read loops end with Ran when every byte was read and taken. A read
// that fails is no answer, since the output is cut where it failed:
// NoResources when the system is short of something, else Abnormal. A
// receiver that ran out of memory gives NoResources too.
#ifdef _WIN32
// Reads `pipe` to its end, handing what arrives to `receive` when it is
// given and while it takes it, and throwing the rest away.
RunStatus drain(std::intptr_t pipe, const OutputReceiver* receive, PipeRead read = systemRead);
#else
// Reads a child's standard output and error together until both end, so that
// a child that fills its error pipe never blocks while we wait on its output;
// the output goes to `receive`, the errors are thrown away. Both are closed
// when it returns, so that a child still writing is not left blocked.
RunStatus readOutput(int out, int err, const OutputReceiver& receive, PipeRead read = systemRead);

// Whether `path` is a regular file that this process may run, the test of
// every PATH candidate; its device and inode in *device and *inode when it
// is.
bool isExecutableFile(const std::string& path, std::uint64_t* device = nullptr,
                      std::uint64_t* inode = nullptr);
#endif

}  // namespace platform

#endif  // SENTREL_PLATFORM_SUBPROCESS_H_
