// The tasklist stand-in's scan of /proc, done in Sentrel itself and shared
// by the workers asking at once, and the look at one process that spares it
// while that process runs.
#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <span>
#include <utility>
#include <vector>

#include "platform/command_rules.h"
#include "platform/platform.h"
#include "platform/shared_scan.h"
#include "platform/subprocess.h"
#include "text/lower.h"
#include "text/process_name.h"

namespace platform {

namespace {

struct Descriptor {
  int Fd = -1;
  explicit Descriptor(int fd) : Fd(fd) {}
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  ~Descriptor() {
    if (Fd >= 0) ::close(Fd);
  }
};

// Notes in *failed a failure that leaves a process unknown: anything but its
// having gone or being closed to us.
void noteFailure(int err, bool* failed) { *failed = *failed || !text::isGoneOrDenied(err); }

// The whole of file `name` below folder `dir` into `out`; false when it
// cannot be read, with *failed set unless the process has gone or the file is
// closed to us.
bool readWhole(int dir, const char* name, std::string* out, bool* failed,
               bool shortReadEnds = false) {
  out->clear();
  Descriptor file(::openat(dir, name, O_RDONLY | O_CLOEXEC));
  if (file.Fd < 0) {
    noteFailure(errno, failed);
    return false;
  }
  // Read to a read of 0: a file made of records (/proc/2/task/2/children)
  // comes a page per read. A process's stat and command line are made whole
  // at each read, so there a read that fills less than asked was the last,
  // which spares a call in every check and for every process of a scan.
  for (;;) {
    std::size_t had = out->size(), want = std::max<std::size_t>(out->capacity() - had, 512);
    out->resize(had + want);
    ssize_t n = ::read(file.Fd, out->data() + had, want);
    if (n < 0) {
      out->resize(had);
      if (errno == EINTR) continue;
      noteFailure(errno, failed);
      return false;
    }
    out->resize(had + static_cast<std::size_t>(n));
    if (n == 0 || (shortReadEnds && static_cast<std::size_t>(n) < want)) return true;
  }
}

using Folder = std::unique_ptr<DIR, int (*)(DIR*)>;

// A folder open for listing, `path` taken below `dir` when given; null when
// it cannot be opened, with errno saying why.
Folder openFolder(const char* path, int dir = AT_FDCWD) {
  Descriptor fd(::openat(dir, path, O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  DIR* list = fd.Fd < 0 ? nullptr : ::fdopendir(fd.Fd);
  if (list != nullptr) fd.Fd = -1;  // the DIR owns it now
  return Folder(list, ::closedir);
}

// The next entry of `folder`; null at its end, or on an error, which is noted
// in *failed.
dirent* nextEntry(DIR* folder, bool* failed) {
  errno = 0;
  dirent* entry = ::readdir(folder);
  if (entry == nullptr && errno != 0) noteFailure(errno, failed);
  return entry;
}

// Larger than the blocks glibc keeps in a cache of each thread (1,032
// bytes): a worker sleeps between its checks, and smaller blocks freed by a
// check would stay cached by its thread, a few pages over all workers, where
// these go back to the heap that every thread takes from.
constexpr std::size_t kUncachedBlock = 1100;

// The files of one process's folder: "PID" below a descriptor of /proc, or
// "/proc/PID" from anywhere.
struct ProcFiles final : text::ProcessFiles {
  int Dir = -1;
  bool Failed = false;  // a read failed, not for the process's end: no answer
  std::string Target, Stat, CommandLine;

  ProcFiles() {
    Target.reserve(kUncachedBlock);
    Stat.reserve(kUncachedBlock);
  }

  void below(int dir, std::string_view folder) {
    Dir = dir;
    PrefixSize = std::min(folder.size(), sizeof Path - 16);
    std::copy(folder.begin(), folder.begin() + static_cast<std::ptrdiff_t>(PrefixSize), Path);
    if (PrefixSize) Path[PrefixSize++] = '/';
  }
  const char* path(const char* file) {
    std::size_t n = std::min(std::strlen(file), sizeof Path - PrefixSize - 1);
    std::copy(file, file + n, Path + PrefixSize);
    Path[PrefixSize + n] = '\0';
    return Path;
  }

  Link executable(std::string_view* target) override { return readLink(path("exe"), target); }
  Link threadExecutable(std::string_view* target) override {
    // Any thread but the main one, which has ended: the first that shows one.
    Folder threads = openFolder(path("task"), Dir);
    if (!threads) {
      noteFailure(errno, &Failed);
      return Link::Missing;
    }
    // Not snprintf: the printf family takes more of a worker's small stack
    // than the rest of the check.
    char link[32];
    while (dirent* entry = nextEntry(threads.get(), &Failed)) {
      std::size_t n = ::strnlen(entry->d_name, sizeof link - 5);
      if (entry->d_name[0] < '1' || entry->d_name[0] > '9' || n == sizeof link - 5) continue;
      std::memcpy(link, entry->d_name, n);
      std::memcpy(link + n, "/exe", 5);
      Link found = readLink(link, target, ::dirfd(threads.get()));
      if (found != Link::Missing) return found;
    }
    return Link::Missing;
  }
  // Read again at every call: a process that ended meanwhile must not keep
  // the state of an earlier read.
  std::string_view stat() override {
    return readWhole(Dir, path("stat"), &Stat, &Failed, true) ? std::string_view(Stat)
                                                              : std::string_view();
  }
  std::string_view commandLine() override {
    if (CommandLine.capacity() < kUncachedBlock) CommandLine.reserve(kUncachedBlock);
    return readWhole(Dir, path("cmdline"), &CommandLine, &Failed, true)
               ? std::string_view(CommandLine)
               : std::string_view();
  }
  std::vector<std::string> binfmtFiles() override {
    // A folder that is not there (binfmt_misc not mounted) or closed to us
    // holds no entry.
    std::vector<std::string> files;
    Folder list = openFolder("/proc/sys/fs/binfmt_misc");
    if (!list) {
      noteFailure(errno, &Failed);
      return files;
    }
    std::string content;
    while (dirent* entry = nextEntry(list.get(), &Failed))
      if (text::isBinfmtFile(entry->d_name) &&
          readWhole(::dirfd(list.get()), entry->d_name, &content, &Failed))
        files.push_back(content);
    return files;
  }

 private:
  // A link below this process's folder, or below `dir` when given.
  Link readLink(const char* name, std::string_view* target, int dir = -1) {
    // Most paths are short: start with what is there, and grow while the
    // link fills all.
    for (std::size_t size = Target.capacity(); size <= 65536; size *= 4) {
      Target.resize(size);
      ssize_t n = ::readlinkat(dir < 0 ? Dir : dir, name, Target.data(), Target.size());
      if (n < 0) {
        noteFailure(errno, &Failed);
        return errno == EACCES ? Link::Denied : Link::Missing;
      }
      if (static_cast<std::size_t>(n) < size) {
        *target = std::string_view(Target.data(), static_cast<std::size_t>(n));
        return Link::Read;
      }
    }
    return Link::Missing;
  }

  char Path[48];
  std::size_t PrefixSize = 0;
};

// The start time of the process whose files `files` reads, when it runs.
std::optional<std::uint64_t> runningSince(ProcFiles& files) {
  std::optional<text::ProcessStat> stat = text::parseProcessStat(files.stat());
  if (!stat || text::hasEnded(*stat)) return std::nullopt;
  return stat->StartTime;
}

// The kernel's own threads into *pids, as the stand-in finds them:
// kthreadd's children. `list` is the buffer of the read.
void kernelThreads(int proc, std::string* list, std::vector<unsigned>* pids, bool* failed) {
  char link[1];
  pids->clear();
  if (::readlinkat(proc, "2/exe", link, sizeof link) < 0 && errno == ENOENT &&
      readWhole(proc, "2/task/2/children", list, failed))
    text::parsePidList(*list, pids);
}

struct FileId {
  std::uint64_t Device = 0, Inode = 0;
  bool operator==(const FileId&) const = default;
};

std::optional<FileId> fileId(const std::string& path) {
  FileId id;
  if (!isExecutableFile(path, &id.Device, &id.Inode)) return std::nullopt;
  return id;
}

// The stand-ins that came with this program, as they are now: an upgrade
// in place puts new files there.
struct OwnTasklists {
  std::optional<FileId> InBuild, Installed;
};

OwnTasklists ownTasklists() {
  OwnTasklists found;
  std::string self(4096, '\0');
  ssize_t n = ::readlink("/proc/self/exe", self.data(), self.size());
  if (n <= 0 || static_cast<std::size_t>(n) >= self.size()) return found;
  self.resize(static_cast<std::size_t>(n));
  // The folder is the same when an upgrade has replaced this program (its
  // link then ends in " (deleted)").
  std::string folder = self.substr(0, self.rfind('/') + 1);
  found.InBuild = fileId(folder + "standins/tasklist");
  found.Installed = fileId(folder + "tasklist");
  return found;
}

// Whether the tasklist that `path` gives is one of ours. Resolved as
// runAndRead resolves it, so that the file compared is the one that would
// be started.
bool resolvesToOwn(const char* path) {
  OwnTasklists own = ownTasklists();
  if (!own.InBuild && !own.Installed) return false;
  FileId id;
  std::optional<std::string> tasklist =
      resolveOnPosixPath("tasklist", path, [&id](const std::string& candidate) {
        return isExecutableFile(candidate, &id.Device, &id.Inode);
      });
  return tasklist && (id == own.InBuild || id == own.Installed);
}

// The last answer, for every worker: 100 tasks at 1 s would otherwise look
// along PATH 100 times a second for a file that hardly ever changes.
struct LastResolution {
  std::mutex Lock;
  std::string Path;
  std::chrono::steady_clock::time_point At;
  bool Done = false, Own = false;
};

// Never destroyed: a worker may be in a check while the program exits.
LastResolution& lastResolution() {
  static LastResolution* last = new LastResolution;
  return *last;
}

}  // namespace

bool ownTasklistOnPath() {
  try {
    const char* path = std::getenv("PATH");
    if (path == nullptr) return false;
    // A tasklist put on PATH or taken off it, or ours replaced by an
    // upgrade, counts within a second.
    LastResolution& last = lastResolution();
    std::lock_guard<std::mutex> lock(last.Lock);
    auto now = std::chrono::steady_clock::now();
    if (!last.Done || last.Path != path || now - last.At >= std::chrono::seconds(1)) {
      last.Own = resolvesToOwn(path);
      last.Path = path;
      last.At = now;
      last.Done = true;
    }
    return last.Own;
  } catch (const std::bad_alloc&) {
    return false;
  }
}

namespace {

// The entries of a folder, read with getdents64 into `buffer`: opendir's
// own buffer is 32 KiB.
struct Entries {
  Entries(int fd, std::string& buffer) : Fd(fd), Buffer(buffer) {}
  // The next name; null at the end, with errno 0, or on an error.
  const char* next() {
    if (Pos >= End) {
      errno = 0;
      ssize_t n = ::getdents64(Fd, Buffer.data(), Buffer.size());
      if (n <= 0) return nullptr;
      Pos = 0;
      End = static_cast<std::size_t>(n);
    }
    const auto* entry = reinterpret_cast<const dirent64*>(Buffer.data() + Pos);
    Pos += entry->d_reclen;
    return entry->d_name;
  }

 private:
  int Fd;
  std::string& Buffer;
  std::size_t Pos = 0, End = 0;
};

// A caller's question to a scan, on its stack while it waits.
struct NameQuestion {
  std::string_view Wanted;
  const std::function<bool(std::string_view name, const ProcessId& id)>* Accepts;
  // The answer: the first process accepted, and its name.
  std::optional<ProcessId> Found;
  std::string Name;
  // The scan's own: the name it took in the process it reads, if any.
  std::size_t TakenIn = 0;  // that process's number in the scan; 0 for none
  std::string Taken;
};

// The names asked in one scan, looked up by their lower-cased form and then
// compared as matchedName compares them: each process's names are found
// once, whatever the number of questions.
struct AskedInScan final : text::NamesAsked {
  std::span<NameQuestion* const> Questions;
  std::vector<std::pair<std::string, std::size_t>> Index;  // sorted
  std::vector<std::size_t> Taken;                          // the questions that took a name here
  std::size_t Process = 0;                                 // the number of the process read

  void start(std::span<NameQuestion* const> questions) {
    Questions = questions;
    Index.clear();
    for (std::size_t i = 0; i < questions.size(); ++i) {
      questions[i]->Found.reset();
      questions[i]->TakenIn = 0;
      Index.emplace_back(text::toLowerUnicode(questions[i]->Wanted), i);
    }
    std::sort(Index.begin(), Index.end());
    Process = 0;
  }

  // Calls `each` with every question still open that `name` answers in
  // this process, until it returns true.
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
      if (q.Found || q.TakenIn == Process || !text::equalsIgnoringCase(name, q.Wanted)) continue;
      any = true;
      if (each(at->second, q)) break;
    }
    return any;
  }

  bool asks(std::string_view name) override {
    return anyOpen(name, [](std::size_t, NameQuestion&) { return true; });
  }
  bool take(std::string_view name) override {
    anyOpen(name, [&](std::size_t i, NameQuestion& q) {
      q.TakenIn = Process;
      q.Taken.assign(name);
      Taken.push_back(i);
      return false;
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
  Entries list(proc, scan.Listing);
  ProcFiles& files = scan.Files;
  AskedInScan& asked = scan.Asked;
  asked.start(questions);
  files.Failed = false;
  kernelThreads(proc, &scan.Children, &scan.Kernel, &files.Failed);
  for (;;) {
    const char* name = list.next();
    if (name == nullptr) return errno == 0 && !files.Failed;
    if (name[0] < '1' || name[0] > '9') continue;
    int pid = std::atoi(name);
    if (std::binary_search(scan.Kernel.begin(), scan.Kernel.end(), static_cast<unsigned>(pid)))
      continue;
    // Straight below /proc, as the stand-in reads, for fewer calls: a
    // process that ends meanwhile may be named by what was read before,
    // as there, and the process remembered is asked after again anyway.
    files.below(proc, name);
    ++asked.Process;
    asked.Taken.clear();
    text::findNames(files, asked);
    if (!asked.Taken.empty()) {
      // The names were copied: a command name points into the stat line,
      // which is read again.
      if (std::optional<std::uint64_t> since = runningSince(files)) {
        ProcessId id{pid, *since};
        for (std::size_t i : asked.Taken) {
          NameQuestion& q = *questions[i];
          if ((*q.Accepts)(q.Taken, id)) {
            q.Found = id;
            q.Name.swap(q.Taken);
          }
        }
      }
    }
    if (files.Failed) return false;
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
    return runningSince(files) == id.StartTime && !files.Failed;
  } catch (const std::bad_alloc&) {
    return false;
  }
}

}  // namespace platform
