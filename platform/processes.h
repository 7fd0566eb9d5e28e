// The process list, read here (Linux).
// platform.h says what every header of this folder promises.
#ifndef SENTREL_PLATFORM_PROCESSES_H_
#define SENTREL_PLATFORM_PROCESSES_H_

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace platform {

// Sentrel's own tasklist stand-in reads /proc by the rules of
// text/process_name.h. When it is the tasklist that PATH gives, the probe
// does the same work here instead of starting it.

// A process found: its pid, and its start time, which tells it from a later
// process given the same pid.
struct ProcessId {
  int Pid = 0;
  std::uint64_t StartTime = 0;  // clock ticks after boot
};

// True when `tasklist` resolved through PATH is the very file (device and
// inode) of the stand-in built or installed with this program: standins/
// tasklist beside it in a build folder, or tasklist beside it in
// libexec/sentrel/, as those files are now (an upgrade in place replaces
// them). Both are looked for again once a second at most, for all threads
// together; at once when PATH is not the one of the last look, which only
// tests and benchmarks change. Always false on Windows.
bool ownTasklistOnPath();

// The first process, in the order the stand-in lists them, that it would
// list for "IMAGENAME eq WANTED" (`wanted` being WANTED as the filter gives
// it) and that `accepts` takes, given the name it is listed under and its
// id: into *found and *name. *found is empty when there is none. False when
// the scan cannot finish (no descriptor or memory to be had, /proc
// unreadable): then there is no answer, and *found is empty.
//
// The caller waits for a scan of /proc that begins after the call. One scan
// at a time runs, on the thread of one of the callers waiting, and answers
// every caller waiting when it began, for every name asked, in one walk: a
// thousand workers asking at once cost a scan or two. So `accepts` may run
// on another caller's thread while this one waits; it must not ask for a
// scan itself. Always false on Windows.
bool findProcessNamed(
    std::string_view wanted,
    const std::function<bool(std::string_view name, const ProcessId& id)>& accepts,
    std::optional<ProcessId>* found, std::string* name);

// True when process `id` would be listed for WANTED now under `name`, the
// name it was found under, byte for byte. False when it has ended, or its
// pid belongs to another process now, or it runs under another name (exec
// keeps the pid and the start time, not the program), or anything cannot be
// read. Allocates nothing that outlives the call in this thread's cache.
// Always false on Windows.
bool processNamedNow(const ProcessId& id, std::string_view wanted, std::string_view name);

}  // namespace platform

#endif  // SENTREL_PLATFORM_PROCESSES_H_
