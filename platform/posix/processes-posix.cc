// The tasklist stand-in's scan of /proc, done in Sentrel itself and shared
// by the workers asking at once, and the look at one process that spares it
// while that process runs. Both read /proc as the stand-in does
// (procfs/proc_files.h).
#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <cstring>
#include <memory>
#include <new>
#include <span>
#include <utility>
#include <vector>

#include "platform/processes.h"
#include "platform/shared_scan.h"
#include "platform/subprocess.h"
#include "procfs/proc_files.h"
#include "text/lower.h"
#include "text/process_name.h"

namespace platform {

namespace {

using procfs::Descriptor;
using procfs::ProcFiles;

// A caller's question to a scan, on its stack while it waits.
struct NameQuestion {
  std::string_view Wanted;
  const std::function<bool(std::string_view name, const ProcessId& id)>* Accepts;
  // The answer: the first process accepted, and its name.
  std::optional<ProcessId> Found;
  std::string Name;
  // The scan's own: the name it took in the process it reads, if any.
  std::size_t TakenInProcess = 0;  // that process's number in the scan; 0
                                   // for none
  std::string TakenName;
};

// The names asked in one scan, looked up by their lower-cased form and then
// compared as matchedName compares them: each process's names are found
// once, whatever the number of questions.
struct AskedInScan final : text::NamesAsked {
  std::span<NameQuestion* const> Questions;
  std::vector<std::pair<std::string, std::size_t>> Index;  // sorted
  std::vector<std::size_t> Takers;                         // the questions that took a name here
  std::size_t Process = 0;                                 // the number of the process read

  void start(std::span<NameQuestion* const> questions) {
    Questions = questions;
    Index.clear();
    for (std::size_t i = 0; i < questions.size(); ++i) {
      questions[i]->Found.reset();
      questions[i]->TakenInProcess = 0;
      Index.emplace_back(text::toLowerUnicode(questions[i]->Wanted), i);
    }
    std::sort(Index.begin(), Index.end());
    Process = 0;
  }

  // Calls `each` with every question still open that `name` answers in
  // this process, for as long as it returns true (as NamesAsked::take
  // does).
  template <class Each>
  bool anyOpen(std::string_view name, Each each) {
    if (name.empty()) return false;  // no name asked is empty
    std::string key = text::toLowerUnicode(name);
    auto at =
        std::lower_bound(Index.begin(), Index.end(), key,
                         [](const auto& entry, const std::string& k) { return entry.first < k; });
    bool any = false;
    for (; at != Index.end() && at->first == key; ++at) {
      NameQuestion& q = *Questions[at->second];
      if (q.Found || q.TakenInProcess == Process || !text::equalsIgnoringCase(name, q.Wanted))
        continue;
      any = true;
      if (!each(at->second, q)) break;
    }
    return any;
  }

  bool asks(std::string_view name) override {
    return anyOpen(name, [](std::size_t, NameQuestion&) { return false; });
  }
  bool take(std::string_view name) override {
    anyOpen(name, [&](std::size_t i, NameQuestion& q) {
      q.TakenInProcess = Process;
      q.TakenName.assign(name);
      Takers.push_back(i);
      return true;
    });
    return true;
  }
};

// What scans of /proc keep from one to the next. One scan runs at a time,
// reading into these same few buffers: each worker's own would stay cached
// by its thread while it sleeps.
struct ScanState {
  std::string Listing = std::string(2048, '\0');
  std::string Children;
  std::vector<unsigned> Kernel;
  ProcFiles Files;
  AskedInScan Asked;
};

// One walk over /proc for all of `questions`, in the stand-in's order.
bool scanProcesses(ScanState& scan, std::span<NameQuestion* const> questions) {
  Descriptor folder(::open("/proc", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (folder.Fd < 0) return false;
  const int proc = folder.Fd;
  procfs::Entries list(proc, scan.Listing);
  ProcFiles& files = scan.Files;
  AskedInScan& asked = scan.Asked;
  asked.start(questions);
  files.Failure = 0;
  procfs::kernelThreads(proc, &scan.Children, &scan.Kernel, &files.Failure);
  for (;;) {
    const char* name = list.next();
    if (name == nullptr) return errno == 0 && files.Failure == 0;
    if (name[0] < '1' || name[0] > '9') continue;
    int pid = std::atoi(name);
    if (std::binary_search(scan.Kernel.begin(), scan.Kernel.end(), static_cast<unsigned>(pid)))
      continue;
    // Straight below /proc, as the stand-in reads, for fewer calls: a
    // process that ends meanwhile may be named by what was read before,
    // as there, and the process remembered is asked after again anyway.
    files.below(proc, name);
    ++asked.Process;
    asked.Takers.clear();
    text::findNames(files, asked);
    if (!asked.Takers.empty()) {
      // The names were copied: a command name points into the stat line,
      // which is read again.
      if (std::optional<std::uint64_t> since = procfs::runningSince(files)) {
        ProcessId id{pid, *since};
        for (std::size_t i : asked.Takers) {
          NameQuestion& q = *questions[i];
          if ((*q.Accepts)(q.TakenName, id)) {
            q.Found = id;
            q.Name.swap(q.TakenName);
          }
        }
      }
    }
    if (files.Failure != 0) return false;
  }
}

// Never destroyed: a worker may be in a scan while the program exits.
SharedScans<NameQuestion>& sharedScans() {
  static auto* scans = new SharedScans<NameQuestion>([](std::span<NameQuestion* const> questions) {
    static ScanState* state = new ScanState;
    try {
      return scanProcesses(*state, questions);
    } catch (const std::bad_alloc&) {
      return false;
    }
  });
  return *scans;
}

}  // namespace

bool findProcessNamed(
    std::string_view wanted,
    const std::function<bool(std::string_view name, const ProcessId& id)>& accepts,
    std::optional<ProcessId>* found, std::string* name) {
  found->reset();
  NameQuestion question{wanted, &accepts, {}, {}, 0, {}};
  if (!sharedScans().ask(question)) return false;
  *found = question.Found;
  if (question.Found) name->swap(question.Name);
  return true;
}

bool processNamedNow(const ProcessId& id, std::string_view wanted, std::string_view name) {
  try {
    // Not snprintf: the printf family takes more of a worker's small stack
    // than the rest of the check.
    char folder[32] = "/proc/";
    *std::to_chars(folder + 6, folder + sizeof folder - 1, id.Pid).ptr = '\0';
    ProcFiles files;
    files.below(AT_FDCWD, folder);
    if (text::matchedName(files, wanted) != name) return false;
    // The process was there at the last check, and a pid is not given again
    // while its process exists, even as a zombie: when its start time shows
    // now, after the names, the names were that process's all along, and
    // its state tells whether it still runs.
    return procfs::runningSince(files) == id.StartTime && files.Failure == 0;
  } catch (const std::bad_alloc&) {
    return false;
  }
}

}  // namespace platform
