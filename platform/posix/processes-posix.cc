// The tasklist stand-in's pass over /proc, done in Sentrel itself.
//
// The process a worker remembers is read through a descriptor of its
// /proc/PID folder: once that process has been reaped, reads through it fail
// even if another process has been given the same pid, so what is read of
// one folder always belongs to one process.
#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <malloc.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <cstring>
#include <memory>
#include <new>

#include "platform/command_rules.h"
#include "platform/platform.h"
#include "text/process_name.h"

// Sanitizers bring an allocator of their own, and glibc's malloc_trim would
// then walk an arena that was never set up.
#if defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) || \
    __has_feature(memory_sanitizer)
#define SENTREL_OWN_ALLOCATOR 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define SENTREL_OWN_ALLOCATOR 1
#endif

namespace platform {

namespace {

// The system is short of something that may come back: then the pass cannot
// finish. Any other failure means the process or its file has gone.
bool isShortage(int err) {
  return err == EMFILE || err == ENFILE || err == ENOMEM || err == ENOBUFS || err == EAGAIN;
}

struct Descriptor {
  int Fd = -1;
  explicit Descriptor(int fd) : Fd(fd) {}
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  ~Descriptor() {
    if (Fd >= 0) ::close(Fd);
  }
};

// The whole of file `name` below folder `dir` into `out`; false when it
// cannot be read, with *shortage set when the system was short of something.
bool readWhole(int dir, const char* name, std::string* out, bool* shortage) {
  out->clear();
  Descriptor file(::openat(dir, name, O_RDONLY | O_CLOEXEC));
  if (file.Fd < 0) {
    *shortage = *shortage || isShortage(errno);
    return false;
  }
  // A file of /proc gives all it has, up to the size asked for, in one read:
  // a short read is its end, and spares the read that would return 0.
  for (;;) {
    std::size_t had = out->size(), want = std::max<std::size_t>(out->capacity() - had, 512);
    out->resize(had + want);
    ssize_t n = ::read(file.Fd, out->data() + had, want);
    if (n < 0) {
      out->resize(had);
      if (errno == EINTR) continue;
      *shortage = *shortage || isShortage(errno);
      return false;
    }
    out->resize(had + static_cast<std::size_t>(n));
    if (static_cast<std::size_t>(n) < want) return true;
  }
}

using Folder = std::unique_ptr<DIR, int (*)(DIR*)>;

// A folder open for listing; null when it cannot be opened.
Folder openFolder(const char* path) {
  Descriptor fd(::open(path, O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  DIR* list = fd.Fd < 0 ? nullptr : ::fdopendir(fd.Fd);
  if (list != nullptr) fd.Fd = -1;  // the DIR owns it now
  return Folder(list, ::closedir);
}

// The files of one process: below a descriptor of its /proc/PID folder, or
// below /proc with the pid in front of each name.
struct ProcFiles final : text::ProcessFiles {
  int Dir = -1;
  bool Shortage = false;  // a read failed for want of something: no answer
  std::string Target, Stat, CommandLine;

  // "PID/" before the file names when Dir is /proc itself.
  void below(int dir, std::string_view pid) {
    Dir = dir;
    PrefixSize = std::min(pid.size(), sizeof Path - 16);
    std::copy(pid.begin(), pid.begin() + static_cast<std::ptrdiff_t>(PrefixSize), Path);
    if (PrefixSize) Path[PrefixSize++] = '/';
  }
  const char* path(const char* file) {
    std::size_t n = std::min(std::strlen(file), sizeof Path - PrefixSize - 1);
    std::copy(file, file + n, Path + PrefixSize);
    Path[PrefixSize + n] = '\0';
    return Path;
  }

  Link executable(std::string_view* target) override {
    // Most paths are short: start small, and grow while the link fills all.
    for (std::size_t size = 256; size <= 65536; size *= 4) {
      Target.resize(size);
      ssize_t n = ::readlinkat(Dir, path("exe"), Target.data(), Target.size());
      if (n <= 0) {
        Shortage = Shortage || isShortage(errno);
        return errno == EACCES ? Link::Denied : Link::Missing;
      }
      if (static_cast<std::size_t>(n) < size) {
        *target = std::string_view(Target.data(), static_cast<std::size_t>(n));
        return Link::Read;
      }
    }
    return Link::Missing;
  }
  // Read again at every call: a process that ended meanwhile must not keep
  // the state of an earlier read.
  std::string_view stat() override {
    return readWhole(Dir, path("stat"), &Stat, &Shortage) ? std::string_view(Stat)
                                                          : std::string_view();
  }
  std::string_view commandLine() override {
    return readWhole(Dir, path("cmdline"), &CommandLine, &Shortage) ? std::string_view(CommandLine)
                                                                    : std::string_view();
  }
  std::vector<std::string> binfmtFiles() override {
    std::vector<std::string> files;
    Folder list = openFolder("/proc/sys/fs/binfmt_misc");
    if (!list) return files;
    std::string content;
    bool unused = false;
    while (dirent* entry = ::readdir(list.get()))
      if (entry->d_name[0] != '.' &&
          readWhole(::dirfd(list.get()), entry->d_name, &content, &unused))
        files.push_back(content);
    return files;
  }

 private:
  char Path[48];
  std::size_t PrefixSize = 0;
};

// The start time of the process whose files `files` reads, when it runs.
std::optional<std::uint64_t> runningSince(ProcFiles& files) {
  std::optional<text::ProcessStat> stat = text::parseProcessStat(files.stat());
  if (!stat || text::hasEnded(*stat)) return std::nullopt;
  return stat->StartTime;
}

// The kernel's own threads, as the stand-in finds them: kthreadd's children.
std::vector<unsigned> kernelThreads(int proc, bool* shortage) {
  char link[1];
  std::string list;
  if (::readlinkat(proc, "2/exe", link, sizeof link) >= 0 || errno != ENOENT ||
      !readWhole(proc, "2/task/2/children", &list, shortage))
    return {};
  return text::parsePidList(list);
}

struct FileId {
  dev_t Device = 0;
  ino_t Inode = 0;
  bool operator==(const FileId&) const = default;
};

std::optional<FileId> fileId(const std::string& path) {
  struct stat st;
  if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
  return FileId{st.st_dev, st.st_ino};
}

// The stand-ins that came with this program, found once from its own path.
struct OwnTasklists {
  std::optional<FileId> InBuild, Installed;
};

const OwnTasklists& ownTasklists() {
  static const OwnTasklists own = [] {
    OwnTasklists found;
    std::string self(4096, '\0');
    ssize_t n = ::readlink("/proc/self/exe", self.data(), self.size());
    if (n <= 0 || static_cast<std::size_t>(n) >= self.size()) return found;
    self.resize(static_cast<std::size_t>(n));
    std::string folder = self.substr(0, self.rfind('/') + 1);
    found.InBuild = fileId(folder + "standins/tasklist");
    found.Installed = fileId(folder + "tasklist");
    return found;
  }();
  return own;
}

}  // namespace

bool ownTasklistOnPath() {
  try {
    const OwnTasklists& own = ownTasklists();
    if (!own.InBuild && !own.Installed) return false;
    const char* path = std::getenv("PATH");
    if (path == nullptr) return false;
    // Resolved as runAndRead resolves it, so that the file compared is the
    // one that would be started.
    std::optional<std::string> tasklist =
        resolveOnPosixPath("tasklist", path, [](const std::string& candidate) {
          struct stat st;
          return ::stat(candidate.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
                 ::access(candidate.c_str(), X_OK) == 0;
        });
    std::optional<FileId> id = tasklist ? fileId(*tasklist) : std::nullopt;
    return id && (id == own.InBuild || id == own.Installed);
  } catch (const std::bad_alloc&) {
    return false;
  }
}

namespace {

// The entries of a folder, read with getdents64 into a small buffer of the
// heap: opendir's buffer is 32 KiB, and every worker may pass at once.
struct Entries {
  explicit Entries(int fd) : Fd(fd), Buffer(2048, '\0') {}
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
  std::string Buffer;
  std::size_t Pos = 0, End = 0;
};

bool listNamed(std::string_view wanted,
               const std::function<void(std::string_view name, const ProcessId& id)>& found) {
  try {
    Descriptor folder(::open("/proc", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (folder.Fd < 0) return false;
    const int proc = folder.Fd;
    Entries list(proc);
    ProcFiles files;
    std::vector<unsigned> kernel = kernelThreads(proc, &files.Shortage);
    for (;;) {
      const char* name = list.next();
      if (name == nullptr) return errno == 0 && !files.Shortage;
      if (name[0] < '1' || name[0] > '9') continue;
      int pid = std::atoi(name);
      if (std::binary_search(kernel.begin(), kernel.end(), static_cast<unsigned>(pid))) continue;
      // Straight below /proc, as the stand-in reads, for fewer calls: a
      // process that ends meanwhile may be named by what was read before,
      // as there, and the process remembered is asked after again anyway.
      files.below(proc, name);
      std::string_view matched = text::matchedName(files, wanted);
      std::optional<std::uint64_t> since;
      if (!matched.empty()) {
        // A command name points into the stat line, which is read again.
        std::string keep(matched);
        since = runningSince(files);
        if (since) found(keep, ProcessId{pid, *since});
      }
      if (files.Shortage) return false;
    }
  } catch (const std::bad_alloc&) {
    return false;
  }
}

}  // namespace

bool listProcessesNamed(
    std::string_view wanted,
    const std::function<void(std::string_view name, const ProcessId& id)>& found) {
  bool finished = listNamed(wanted, found);
  // A pass takes its buffers from the heap, and all workers may pass at
  // once, as they do at start: give the freed pages back, or they stay
  // resident for ever.
#ifndef SENTREL_OWN_ALLOCATOR
  malloc_trim(0);
#endif
  return finished;
}

bool processNamedNow(const ProcessId& id, std::string_view wanted, std::string* name) {
  try {
    // Not snprintf: the printf family takes more of a worker's small stack
    // than the rest of the check.
    char path[32] = "/proc/";
    char* end = std::to_chars(path + 6, path + sizeof path - 1, id.Pid).ptr;
    *end = '\0';
    Descriptor folder(::open(path, O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (folder.Fd < 0) return false;
    ProcFiles files;
    files.below(folder.Fd, {});
    if (runningSince(files) != id.StartTime) return false;
    std::string_view matched = text::matchedName(files, wanted);
    if (matched.empty()) return false;
    name->assign(matched);
    // Still the same process, and still running, once its names were read.
    return runningSince(files) == id.StartTime && !files.Shortage;
  } catch (const std::bad_alloc&) {
    return false;
  }
}

}  // namespace platform
