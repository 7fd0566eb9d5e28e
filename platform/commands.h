// Running commands: capturing what they print, or starting them and going
// on.
// platform.h says what every header of this folder promises.
#ifndef SENTREL_PLATFORM_COMMANDS_H_
#define SENTREL_PLATFORM_COMMANDS_H_

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

// `name` is a bare command name resolved through PATH (and PATHEXT on
// Windows); a command that cannot be resolved starts nothing.

enum class RunStatus {
  Ran,          // the command ran to its end and exited with status 0
  Failed,       // it ran to its end and exited with another status: by its
                // own word it failed (tasklist's status is 1 when it cannot
                // list, 0 whether or not a process matched)
  NotStarted,   // it cannot be resolved, or the system refused to start it
  NoResources,  // no descriptor, pipe, memory, process or thread to be had
  Abnormal,     // it did not end by itself: a signal (POSIX) or an NTSTATUS
                // error such as an access violation (Windows) ended it, so
                // what it printed may be cut short; or how it ended cannot
                // be known (its wait failed)
};

// Takes a command's standard output chunk by chunk, in order, as it arrives.
// It may throw std::bad_alloc when memory runs out: the rest of the output is
// then read and thrown away, and the run gives NoResources.
using OutputReceiver = std::function<void(std::string_view chunk)>;

// Runs the command with standard input from the null device, hands its
// standard output to `receive` while draining and discarding its standard
// error, and waits for it to end. The memory this takes does not grow with
// the output.
RunStatus runAndRead(std::string_view name, const std::vector<std::string>& args,
                     const OutputReceiver& receive);

// Standard output kept by runAndCapture; the rest is read and thrown away, so
// a command that prints without end costs no more than this.
constexpr std::size_t kCaptureLimit = 4u << 20;

struct Captured {
  RunStatus Status = RunStatus::NotStarted;
  std::string Output;  // at most kCaptureLimit bytes; empty for NoResources
};

// runAndRead that keeps the output, for commands that print a little.
Captured runAndCapture(std::string_view name, const std::vector<std::string>& args);

// Starts the command with all three standard handles on the null device and
// returns at once; never waits for it. True when the process was created.
// `windowsLine`, when given, is the whole Windows command line as written:
// the caller owns its quoting, for a program such as cmd that reads its line
// by rules of its own. POSIX takes the arguments.
bool startWithoutWaiting(std::string_view name, const std::vector<std::string>& args,
                         std::string_view windowsLine = {});

}  // namespace platform

#endif  // SENTREL_PLATFORM_COMMANDS_H_
