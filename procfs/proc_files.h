// Reading /proc, for the tasklist stand-in and for Sentrel's own scan alike,
// so that both read a process the same way and agree on when a list has no
// answer. Linux only. Uses text/ alone, so that the stand-ins may link it.
#ifndef SENTREL_PROCFS_PROC_FILES_H_
#define SENTREL_PROCFS_PROC_FILES_H_

#include <dirent.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "text/process_name.h"

namespace procfs {

// A descriptor, closed with its scope.
struct Descriptor {
  int Fd = -1;
  explicit Descriptor(int fd = -1) : Fd(fd) {}
  Descriptor(Descriptor&& other) noexcept : Fd(other.Fd) { other.Fd = -1; }
  // The descriptor held before is closed with `other`.
  Descriptor& operator=(Descriptor&& other) noexcept {
    std::swap(Fd, other.Fd);
    return *this;
  }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  ~Descriptor();
};

// Notes in *failure, unless one is noted already, a failure that leaves a
// process unknown, and so the whole list: anything but its having gone or
// being closed to us (text::isGoneOrDenied). *failure is an errno, 0 for
// none.
void noteFailure(int err, int* failure);

// How far readWhole reads.
enum class ReadUntil {
  Empty,  // to a read of 0: a file made of records (/proc/2/task/2/children,
          // binfmt_misc's) comes a page per read
  Short,  // to a read that fills less than asked: a process's stat and
          // command line are made whole at each read, so that spares a call
};

// The whole of file `name` below folder `dir` into `out`; false when it
// cannot be read, with the failure noted in *failure.
bool readWhole(int dir, const char* name, std::string* out, int* failure,
               ReadUntil until = ReadUntil::Empty);

using Folder = std::unique_ptr<DIR, int (*)(DIR*)>;

// A folder open for listing, `path` taken below `dir`; null when it cannot
// be opened, with errno saying why.
Folder openFolder(const char* path, int dir);

// The next entry of `folder`; null at its end, or on an error, which is
// noted in *failure.
dirent* nextEntry(DIR* folder, int* failure);

// The entries of a folder, read with getdents64 into a buffer of the
// caller's: opendir's own is 32 KiB, more than a worker's small stack and
// cache should hold.
class Entries {
 public:
  Entries(int fd, std::string& buffer) : Fd(fd), Buffer(buffer) {}
  // The next name; null at the end, with errno 0, or on an error.
  const char* next();

 private:
  int Fd;
  std::string& Buffer;
  std::size_t Pos = 0, End = 0;
};

// The pids of the kernel's own threads into *pids, sorted: kthreadd's (pid
// 2) children, read from `proc` (a descriptor of /proc) in one go, which
// spares a failing readlink each under a filter. The list also holds the
// helpers the kernel starts (modprobe and the like), which no one
// supervises either. Empty when pid 2 is not a kernel thread, as in a
// container's own pid namespace, or when the kernel keeps no such list.
// `list` is the buffer of the read.
void kernelThreads(int proc, std::string* list, std::vector<unsigned>* pids, int* failure);

// A block larger than the ones glibc keeps in a cache of each thread (1,032
// bytes): a worker sleeps between its checks, and smaller blocks freed by a
// check would stay cached by its thread, a few pages over all workers, where
// these go back to the heap that every thread takes from.
constexpr std::size_t kPastThreadCacheBlock = 1100;

// The files of one process's folder, read as the naming rules ask for them:
// "PID" below a descriptor of /proc, or "/proc/PID" from anywhere. The
// buffers outlive one process, so a scan allocates only for the longest.
struct ProcFiles final : text::ProcessFiles {
  int Dir = -1;
  int Failure = 0;  // the first read that failed, not for the process's
                    // end (an errno): then there is no answer
  std::string Target, Stat, CommandLine;

  ProcFiles();
  // Reads the process of `folder` below `dir` from now on.
  void below(int dir, std::string_view folder);

  Link executable(std::string_view* target) override;
  Link threadExecutable(std::string_view* target) override;
  // Read again at every call: a process that ended meanwhile must not keep
  // the state of an earlier read.
  std::string_view stat() override;
  std::string_view commandLine() override;
  std::vector<std::string> binfmtFiles() override;

 private:
  const char* path(const char* file);
  // A link below this process's folder, or below `dir` when given.
  Link readLink(const char* name, std::string_view* target, int dir = -1);

  char Path[48];
  std::size_t PrefixSize = 0;
};

// The start time of the process whose files `files` reads, when it runs;
// nullopt when it has ended or its stat cannot be read.
std::optional<std::uint64_t> runningSince(ProcFiles& files);

}  // namespace procfs

#endif  // SENTREL_PROCFS_PROC_FILES_H_
